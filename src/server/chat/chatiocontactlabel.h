// ChatIoContactLabel: a coloured label that a user puts on his contacts, one
// row of TMPR_CONTACT_LABEL (owner user_id, name_, color_, access_time); the
// contacts under it are rows of TMPR_CONTACT_LABEL_USER (label id, contact
// sid_assign). The owner and the name checks are the label base's (ZioLabel).
//
// Two kinds of write: with an empty access time an ordinary write (name and
// colour, the name required and unique among the owner's labels); with an
// access time set an access update, which writes access_time alone and runs
// no name check. The access time is never read and clearing keeps it; a
// write that went through forgets it, so the next save is an ordinary one
// unless a new access time is set.
//
// Diagnostic lines go through comErrLog under the unit "ChatIoContactLabel"
// (the base's steps under "ZioLabel").
#pragma once
#include "app/apptype.h"
#include "app/ziolabel.h"
#include "data/cq5string.h"

class ChatIoContactLabel : public ZioLabel {
public:
    static constexpr int kColorChars = 7;
    static constexpr char kDefaultColor[] = "fb4c2f";

    ChatIoContactLabel();
    ~ChatIoContactLabel() override;

    // "color" and "name" (any case); any other name -70.
    int SetField(const char* name, const char* value) override;
    // The colour back to "fb4c2f"; nothing else.
    void ClearFields() override;
    // TMPR_CONTACT_LABEL.
    int SetTable(CQ5DataDB* statement) override;
    // name_ and color_ (-10006 without a name), or access_time alone.
    int BindColumns(CQ5DataDB* statement) override;
    // After a write: the access time is emptied (the base's hook first).
    int OnInserted(CQ5DataDB* statement) override;
    int OnUpdated(CQ5DataDB* statement) override;
    // The base's read (name_ first, sid_assign), then color_.
    int ReadFrom(CQ5DataDB* statement) override;
    // The base's name checks for an ordinary write; 0 for an access update.
    int ValidateForWrite(CQ5DataDB* statement) override;
    // A ChatIoContactIndexLabel, or null.
    AppIoLabelsSearch* NewIndex() override;
    void ReleaseIndex(AppIoLabelsSearch* list) override;

    AppIntlStdTime& AccessTime() { return access_time_; }
    const AppIntlStdTime& AccessTime() const { return access_time_; }
    CXioLCString& Color() { return color_; }
    const CXioLCString& Color() const { return color_; }

protected:
    AppIntlStdTime access_time_;
    CXioLCString color_;
};
