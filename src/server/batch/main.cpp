#include "batch/chatbattallyroom.h"

int main(int argc, char** argv) {
    ChatBatTallyroom batch;
    int r = batch.Init(argc, argv);
    if (r == 0) r = batch.OpenDB();
    if (r == 0) r = batch.Run();
    int e = batch.End(r == 1 ? 0 : r);
    batch.Exit(e);
    return 0;
}
