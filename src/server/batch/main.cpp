#include "batch/batchcodes.h"
#include "batch/chatbattallyroom.h"

int main(int argc, char** argv) {
    ChatBatTallyroom batch;
    int r = batch.Init(argc, argv);
    if (r == 0) r = batch.OpenDB();
    if (r == 0) r = batch.Run();
    // A step that returns 1 has reported its failure already: End is given 0.
    int e = batch.End(r == batchcode::kStepFailed ? 0 : r);
    batch.Exit(e);
    return 0;
}
