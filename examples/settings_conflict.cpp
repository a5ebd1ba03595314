// Changing a setting safely while others may change it too: read the value
// with its update time, write with that time, and when the library answers
// DAL_ERR_CONFLICT (somebody changed it in between) read again and decide
// again. No change of the other writer is lost.
//
//   settings_conflict
//
// It toggles OPERATOR_PANEL / LED_BUSY. To show the conflict, the first
// attempt is interrupted by a second writer, as another operator panel
// would.
#include <cstdio>
#include <string>

#include <quellor_dal.h>

namespace {

char const kSection[] = "OPERATOR_PANEL";
char const kKey[] = "LED_BUSY";

void PrintFailure(char const* what)
{
    DAL_ERROR_INFO info;
    if (DALGetLastError(info))
        std::fprintf(stderr, "%s: %s: %s\n", what, DALResultName(info.result), info.message.c_str());
}

// The other writer: a change without an update time is never refused.
bool OtherWriterChanges(int value) { return DB_Setting::Set(kSection, kKey, value, nullptr) == DAL_OK; }

} // namespace

int main()
{
    bool interrupt_once = true;
    for (int attempt = 1; attempt <= 5; ++attempt) {
        // Read the value and the time of its last change.
        int value = 0;
        std::string update_time;
        int result = DB_Setting::Get(kSection, kKey, value, &update_time);
        if (result != DAL_OK) {
            PrintFailure("reading the setting");
            return 1;
        }
        int const wanted = value == 0 ? 1 : 0;
        std::printf("attempt %d: %s/%s is %d (changed %s); setting it to %d\n", attempt, kSection, kKey, value,
            update_time.c_str(), wanted);

        if (interrupt_once) {
            interrupt_once = false;
            if (!OtherWriterChanges(value + 10)) {
                PrintFailure("the other writer");
                return 1;
            }
            std::printf("  meanwhile another writer set it to %d\n", value + 10);
        }

        // Write only if nobody changed it since our read.
        result = DB_Setting::Set(kSection, kKey, wanted, update_time.c_str());
        if (result == DAL_OK) {
            std::printf("  stored %d\n", wanted);
            return attempt > 1 ? 0 : 1; // the interrupted first attempt must have been refused
        }
        if (result != DAL_ERR_CONFLICT) {
            PrintFailure("changing the setting");
            return 1;
        }
        // The report names the setting and both update times.
        DAL_ERROR_INFO info;
        if (DALGetLastError(info))
            std::printf("  refused: %s\n", info.message.c_str());
        std::printf("  reading it again\n");
    }
    std::fprintf(stderr, "gave up after 5 attempts: the setting keeps changing\n");
    return 1;
}
