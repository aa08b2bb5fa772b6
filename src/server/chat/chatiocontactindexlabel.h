// ChatIoContactIndexLabel: the contact labels of one owner (the condition's
// user_id, required), as ChatIoContactLabel items with their colours. The
// label table is joined with the contacts under each label, so a list without
// the sid_assign filter holds a label once for each of its contacts (a label
// without contacts once); with the filter it holds the labels of that
// contact. Contact label lists never count.
//
// The name lookup of the label base (exact mode) reads the label table alone
// and selects only the ids.
//
// Diagnostic lines go through comErrLog under the unit
// "ChatIoContactIndexLabel" (the base's steps under "AppIoLabelsSearch").
#pragma once
#include "app/appiolabelssearch.h"

class ChatIoContactLabel;

class ChatIoContactIndexLabel : public AppIoLabelsSearch {
public:
    static constexpr char kLabelTable[] = "TMPR_CONTACT_LABEL";
    static constexpr char kItemTable[] = "TMPR_CONTACT_LABEL_USER";

    // No condition object yet; reads full records.
    ChatIoContactIndexLabel();
    // Deletes the items, then the condition object, then the base part.
    ~ChatIoContactIndexLabel() override;

    // The base's columns, then "l.color_" for full records outside exact
    // mode.
    int SelectColumns(CQ5DataDB* statement) override;
    // "" in exact mode, else "l.".
    int GetKeyPrefix(char* buffer) override;
    void DeleteItem(CQ5Object* item) override;
    // A new ChatIoContactLabel.
    CQ5Object* NewItem() override;
    // Makes the ChatContactLabelsSearchCondition when there is none.
    int GetCondition() override;
    // The label table, and outside exact mode the item table.
    int SetTables() override;

    // The item at index as a label (null outside the list).
    ChatIoContactLabel* Label(int index) const;

private:
    bool IsExact() const;
};
