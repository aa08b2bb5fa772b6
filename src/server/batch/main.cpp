#include "batch/batchcodes.h"
#include "batch/chatbattallyroom.h"
#include "platform/pprocess.h"

int main(int argc, char** argv) {
    // A closed standard output must not end the run: the console lines are
    // lost and the run goes on (a failed console write is not reported).
    platform::IgnoreBrokenPipe();
    ChatBatTallyroom batch;
    int r = batch.Init(argc, argv);
    if (r == 0) r = batch.OpenDB();
    if (r == 0) r = batch.Run();
    // A step that returns 1 has reported its failure already: End is given 0.
    int e = batch.End(r == batchcode::kStepFailed ? 0 : r);
    batch.Exit(e);
    return 0;
}
