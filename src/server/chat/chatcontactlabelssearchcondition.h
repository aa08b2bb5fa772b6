// ChatContactLabelsSearchCondition: the condition of a contact label list
// (ChatIoContactIndexLabel). It always lists the labels of one owner: the
// user_id filter is required. Labels sort by name, or by their access time
// ("access_time", any case: labels never accessed first when ascending,
// last when descending), ties by label id. It never counts and never groups.
//
// Diagnostic lines go through comErrLog under the unit
// "ChatContactLabelsSearchCondition".
#pragma once
#include "app/applabelssearchcondition.h"

class ChatContactLabelsSearchCondition : public AppLabelsSearchCondition {
public:
    ChatContactLabelsSearchCondition();
    ~ChatContactLabelsSearchCondition() override;

    // -99 without the user_id filter; else the base's FROM text.
    int SetTable(CQ5DataDB* statement) override;
    // "access_time" with missing times first when ascending, or "name_".
    void OrderColumn(std::string* column, int* kind) override;
    // Always false.
    bool IsCountMode() const override;
};
