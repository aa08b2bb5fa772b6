// ChatBatTallyroom: recounts the storage of every chat room into
// TM_CHAT.total_size, one page of 100 rooms at a time. Each page after the
// first is read by key (the ids above the last one read), so rooms that
// other programs add or remove meanwhile never shift the pages.
#pragma once
#include <string>
#include <vector>

#include "batch/chatappbatdbtimeout.h"

class ChatBatTallyroom : public ChatAppBatDBTimeout {
public:
    static const int kPageSize = 100;

    struct Page {
        int code = 0;
        std::vector<std::string> ids;
    };

    ChatBatTallyroom();

    int Run() override;
    int OpenStatusObject() override;

    // The first page when afterId is null, else the ids above afterId.
    virtual Page SelectChatIds(const char* afterId);
    virtual int UpdateChatTotalSize(const char* roomId);
    // UpdateChatTotalSize for each id of a page, in order, the UPDATEs sent
    // together; stops at the first that fails and returns its code, with its
    // index in *failedAt (ids.size() when all gave 0).
    virtual int UpdateChatTotalSizes(const std::vector<std::string>& ids, size_t* failedAt);
};
