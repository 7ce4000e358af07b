/*
 * Reports each file system lack once per device through one process-wide handler, with one mutex
 * guarding both the handler and the record of what was told.
 */
#include "platform/sys/file_system_notes.h"

#include <mutex>
#include <set>
#include <utility>

namespace plat {
namespace {

std::mutex g_mutex;
FileSystemNoteHandler g_handler;
std::set<std::pair<dev_t, FileSystemLack>> g_told;

} // namespace

void set_file_system_note_handler(FileSystemNoteHandler handler) {
    std::lock_guard guard(g_mutex);
    g_handler = std::move(handler);
}

namespace detail {

void note_file_system(FileSystemLack lack, dev_t device, const std::string& folder) {
    FileSystemNoteHandler handler;
    {
        std::lock_guard guard(g_mutex);
        // The pair is recorded even when no handler is set, so it is never told later.
        if (!g_told.insert({device, lack}).second) return;
        handler = g_handler;
    }
    if (handler) handler({lack, folder});
}

} // namespace detail

} // namespace plat
