// CXioAttachThumbHelper: the thumbnail step that a record which processes
// images installs (CXioObjAttach owns it): run on every stored file before
// the image step.
#pragma once

class CXioAttachThumbHelper {
public:
    virtual ~CXioAttachThumbHelper() = default;
    // Negative on failure, 0 or positive on success.
    virtual int Process(const char* path) = 0;
};
