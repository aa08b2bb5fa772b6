// ChatBatTallyroom: recounts the storage of every chat room into
// TM_CHAT.total_size, one page of 100 rooms at a time.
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

    virtual Page SelectChatIds(int offset);
    virtual int UpdateChatTotalSize(const char* roomId);
};
