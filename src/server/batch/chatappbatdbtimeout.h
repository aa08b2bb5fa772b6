// ChatAppBatDBTimeout: batch programs of the chat product: the chat
// application object and the product's minimum statement time-out.
#pragma once
#include "batch/zappbat.h"

class ChatAppBatDBTimeout : public ZAppBat {
public:
    int CreateAppObject() override;
    int OpenDB() override;
};
