// The key=value reader: the input is a whole file; its first byte picks the
// separator and the keepHash switch. What was read is written back and read
// again, and every item is looked up.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzzhome.h"
#include "util/wqfileio.h"
#include "util/wqioobj.h"
#include "util/wqnvlist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t flags = data[0];
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    fuzzhome::Write("kv/input", bytes);

    WQioObjList obj;
    if (obj.SetPath("input", (fuzzhome::Dir() + "/kv").c_str()) != 0) std::abort();
    WQFileIO io;
    io.retry = 1;
    io.sleepSec = 0;
    io.noLock = (flags & 4) ? 1 : 0;
    io.SetSeparator((flags & 1) ? '\t' : '=');
    const bool keepLock = (flags & 8) != 0;
    io.Read(&obj, (flags & 16) != 0, keepLock, (flags & 2) != 0);
    if (keepLock) io.ReleaseLock();

    if (WQNVList* list = obj.List()) {
        for (int i = 0; i < list->Count(); ++i) {
            const char** all = nullptr;
            const char* name = list->NameAt(i);
            if (obj.FindAll(name ? name : "", &all) > 0) free(all);
        }
    }
    // Back to disk and in again through a second object.
    if (obj.SetPath("output", (fuzzhome::Dir() + "/kv").c_str()) != 0) std::abort();
    if (io.Write(&obj) == 0) {
        WQioObjList again;
        again.SetPath("output", (fuzzhome::Dir() + "/kv").c_str());
        io.Read(&again, false, false, (flags & 2) != 0);
    }
    return 0;
}
