// CXioAttachImageHelper: the image step that a record which processes images
// installs (CXioObjAttach owns it): run on every stored file, and asked for
// the size of the thumbnail that belongs to a file when sizes are recounted.
// It sits beside the list because the size recount (cq5attachs.h) asks it.
#pragma once

class CXioAttachImageHelper {
public:
    virtual ~CXioAttachImageHelper() = default;
    // 0 success, any other value a failure code.
    virtual int Process(const char* path) = 0;
    // Negative on failure; *size receives the thumbnail's bytes.
    virtual int GetThumbnailSize(const char* path, double* size) = 0;
};
