#pragma once
// A disk whose power a test can cut: an ext4 file system in an image file on
// a loop device, mounted in a folder of its own, with the kernel's write-back
// held off while it is in use. Only what programs flush (and what the file
// system's journal commits with it) reaches the image, so the image as it
// stands at any moment is the disk a power cut at that moment leaves.
//
// It needs root and a free loop device (Unavailable() says why not), and it
// changes two of the kernel's write-back settings for the whole machine
// while it lives: the disks of one process share that hold (a machine with
// its programs on one disk and its data on another), other processes wait
// for it, and the settings go back when the last disk goes (or, after a test
// that died, when the next one starts).
#include <filesystem>
#include <memory>
#include <string>

#include "support/temp_dir.h"

namespace kltest {

class PowerCutDisk {
  public:
    // Why such a disk cannot be made here; "" when it can.
    static std::string Unavailable();

    explicit PowerCutDisk(int megabytes = 64);
    // Unmounts, detaches and removes the disk and gives the kernel its
    // write-back settings back, also after a failed test.
    ~PowerCutDisk();
    PowerCutDisk(const PowerCutDisk&) = delete;
    PowerCutDisk& operator=(const PowerCutDisk&) = delete;

    // "" while all is well; otherwise what failed.
    const std::string& error() const { return m_error; }
    // Where the file system is mounted (the same folder after a cut).
    const std::filesystem::path& root() const { return m_mount; }

    // Writes everything out, as a machine that keeps running long enough
    // does: what was there before the moment a test looks at.
    bool Settle();
    // The power goes now: the disk is mounted again at the same folder from
    // what the image held at this moment, its journal replayed as at the
    // machine's next start, with the write-back as usual from then on. Every
    // file on the disk must be closed first (a process that held one would
    // have died with the power). False, with error(), when it cannot be done.
    bool Cut();

  private:
    class WriteBackHold;
    bool Mount(const std::filesystem::path& image, const std::string& options);
    void Unmount();

    TempDir m_dir;
    std::filesystem::path m_image = m_dir / "disk.img";
    std::filesystem::path m_mount = m_dir / "disk";
    std::string m_loop;
    bool m_mounted = false;
    std::shared_ptr<WriteBackHold> m_hold;
    std::string m_error;
};

} // namespace kltest
