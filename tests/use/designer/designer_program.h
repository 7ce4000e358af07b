#pragma once
// KLDesigner as a child process on the private X display, met as a person
// meets it: its windows as the X server shows them, real keys, choosers
// answered with typed paths, message boxes compared with one made here.
//
// Include this header last: X11's macros would spoil headers after it.
#include <QApplication>
#include <QElapsedTimer>
#include <QFont>
#include <QMessageBox>
#include <QProcess>
#include <QScreen>
#include <QtGui/qguiapplication_platform.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/gui/x_input.h"

#include <X11/Xlib.h>
#undef Success

namespace kldtest::use {

namespace fs = std::filesystem;
namespace x = kltest::x;

inline constexpr const char* kTitle = "Marovia Kestrelite Designer";

// --- the screen as the X server shows it -----------------------------------------

inline Display* XDisplay() {
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->display();
}

struct TopWindow {
    Window id = 0;
    QRect rect; // on the screen
    std::string title;
};

// The mapped top-level windows, bottom to top. There is no window manager:
// the programs' windows are the root's own children.
inline std::vector<TopWindow> TopWindows() {
    Display* d = XDisplay();
    XSync(d, False);
    Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
    unsigned count = 0;
    std::vector<TopWindow> out;
    if (!XQueryTree(d, root, &root, &parent, &children, &count)) return out;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable || a.width < 40 ||
            a.height < 40)
            continue;
        std::string title;
        char* name = nullptr;
        if (XFetchName(d, children[i], &name) && name) {
            title = name;
            XFree(name);
        }
        out.push_back({children[i], QRect(a.x, a.y, a.width, a.height), title});
    }
    if (children) XFree(children);
    return out;
}

// The window that gets the keys.
inline Window KeyboardWindow() {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(XDisplay(), &focus, &revert);
    return focus;
}

// Waits until the topmost window is one that `wanted` accepts and, unless
// it is a pop-up, has the keyboard.
inline std::optional<TopWindow> WaitForTop(const std::function<bool(const TopWindow&)>& wanted,
                                           int ms = 60000, bool popup = false) {
    QElapsedTimer clock;
    clock.start();
    do {
        const std::vector<TopWindow> tops = TopWindows();
        if (!tops.empty() && wanted(tops.back()) && (popup || KeyboardWindow() == tops.back().id)) {
            x::settle(150);
            return tops.back();
        }
        x::settle(50);
    } while (clock.elapsed() < ms);
    return std::nullopt;
}

inline bool Shown(Window id) {
    const std::vector<TopWindow> tops = TopWindows();
    return std::any_of(tops.begin(), tops.end(), [&](const TopWindow& w) { return w.id == id; });
}

inline QImage Grab(const QRect& r) {
    x::settle();
    return QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage();
}

inline QImage GrabScreen() {
    return Grab(QGuiApplication::primaryScreen()->geometry());
}

// A tmpfs of a few pages mounted for the test's life, when the test may
// mount one.
class SmallDisk {
  public:
    explicit SmallDisk(const fs::path& at) : m_at(at) {
        fs::create_directories(at);
        m_mounted = ::mount("tmpfs", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0755") == 0;
        if (!m_mounted) m_why = std::strerror(errno);
    }
    ~SmallDisk() {
        if (m_mounted) ::umount2(m_at.c_str(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }
    const std::string& why_not() const { return m_why; }
    // Takes every free byte but `leave` with one file; true when the disk
    // is then full (or has just `leave` bytes left).
    bool Fill(size_t leave = 0) {
        const int fd = ::open((m_at / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) return false;
        const std::string block(4096, 'f');
        struct statvfs st {};
        size_t room = ::statvfs(m_at.c_str(), &st) == 0 ? size_t(st.f_bavail) * st.f_frsize : 0;
        ssize_t n = 0;
        while (room > leave && (n = ::write(fd, block.data(), std::min(block.size(), room - leave))) > 0)
            room -= size_t(n);
        if (leave == 0)
            while ((n = ::write(fd, block.data(), block.size())) > 0) {
            }
        const bool full = leave > 0 ? room <= leave : n < 0 && errno == ENOSPC;
        ::close(fd);
        return full;
    }

  private:
    fs::path m_at;
    bool m_mounted = false;
    std::string m_why;
};

// --- the program ------------------------------------------------------------------

class DesignerProgram {
  public:
    // `in_child` runs in the new process just before the program starts
    // (async-signal-safe calls only): limits and rights the user has.
    // `extra_env` adds to or replaces variables of the test's environment.
    DesignerProgram(const fs::path& folder, const QStringList& args, std::function<void()> in_child = {},
                    const std::vector<std::pair<QString, QString>>& extra_env = {}) {
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        m_process.setWorkingDirectory(QString::fromStdString(folder.string()));
        // The run checks what the program does and how it ends, not what
        // stays allocated at its end: Qt's session bus thread, caught half
        // started by a quick exit, may leave a few hundred bytes that would
        // turn the exit status into 1. Memory errors still end it with 1, and
        // the designer's own code is leak-checked by the in-process window
        // tests.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
        for (const auto& [name, value] : extra_env)
            env.insert(name, value);
        m_process.setProcessEnvironment(env);
        if (in_child) m_process.setChildProcessModifier(std::move(in_child));
        m_process.start(QStringLiteral(KLD_PROGRAM_PATH), args);
    }
    ~DesignerProgram() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    bool WaitForWindow() {
        if (!m_process.waitForStarted(10000)) return false;
        // The main window's caption is the title, two blanks and the
        // description; a message box has the title alone.
        auto top = WaitForTop([](const TopWindow& w) {
            return w.title.rfind(std::string(kTitle) + "  ", 0) == 0 && w.rect.width() > 400;
        });
        if (!top) return false;
        main = *top;
        x::settle(500);
        return true;
    }
    // Waits until the main window is in front again (a dialog closed).
    bool Front() {
        return WaitForTop([this](const TopWindow& w) { return w.id == main.id; }).has_value();
    }
    // A dialog or message box over the main window.
    std::optional<TopWindow> Dialog(const std::string& title = {}) {
        return WaitForTop(
            [&](const TopWindow& w) { return w.id != main.id && (title.empty() || w.title == title); });
    }
    // The main window's caption as the screen has it now.
    std::string Caption() const {
        for (const TopWindow& w : TopWindows())
            if (w.id == main.id) return w.title;
        return {};
    }
    bool Ended(int* status) {
        if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(60000)) return false;
        *status = m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
        return true;
    }
    QPoint Global(QPoint in_window) const { return main.rect.topLeft() + in_window; }
    qint64 Pid() const { return m_process.processId(); }

    TopWindow main;

  private:
    QProcess m_process;
};

inline void Alt(Qt::Key k) {
    x::key(k, Qt::AltModifier);
    x::settle(150);
}
inline void Key(Qt::Key k, Qt::KeyboardModifiers mods = {}) {
    x::key(k, mods);
    x::settle(100);
}
inline void Type(const std::string& text) {
    x::type(QString::fromStdString(text));
}

// Types a path into the chooser titled `title` and confirms it once the
// chooser offers the name in its completion list, as a person reads what was
// typed before pressing Return; done when the chooser has gone and the
// window after it (the main window or a message) has the keys. The chooser
// looks names up in the background; a Return that came too early for it
// leaves it open with an empty name, and the person types the path again.
inline void Choose(DesignerProgram& p, const std::string& title, const fs::path& path) {
    std::optional<TopWindow> chooser = p.Dialog(title);
    ASSERT_TRUE(chooser) << "no chooser \"" << title << "\"";
    const auto gone = [&](const TopWindow& w) { return w.id != chooser->id && !Shown(chooser->id); };
    for (int attempt = 0; attempt < 3; ++attempt) {
        Key(Qt::Key_A, Qt::ControlModifier);
        Type(path.string());
        WaitForTop([&](const TopWindow& w) { return w.id != chooser->id; }, 5000, true);
        x::settle(300);
        Key(Qt::Key_Return);
        if (WaitForTop(gone, 10000)) return;
        // Typed again only into a chooser still on the screen; one that
        // closed slowly leaves the next window to come to the front.
        if (!Shown(chooser->id)) {
            if (WaitForTop(gone)) return;
            break;
        }
    }
    x::save_shot(GrabScreen(), "designer-chooser-open");
    FAIL() << "the chooser \"" << title << "\" stayed open with " << path;
}

// The message box in front is the designer's, captioned with its title, and
// shows exactly `text` with `icon` and `buttons`: the program's box and one
// made here alike must look the same.
inline void ExpectMessage(DesignerProgram& p, const std::string& text, QMessageBox::Icon icon,
                          QMessageBox::StandardButtons buttons, QMessageBox::StandardButton default_button,
                          const std::string& shot) {
    const QFont font = QApplication::font();
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 8));
    QMessageBox made(icon, QString::fromLatin1(kTitle), QString::fromStdString(text), buttons);
    made.setDefaultButton(default_button);
    made.setAttribute(Qt::WA_DontShowOnScreen);
    made.show();
    QApplication::processEvents();
    const QImage made_image = made.grab().toImage();
    made.hide();
    QApplication::setFont(font);
    // A window shown on the way there (the progress form of a build that
    // flushes its files) gives way to the box: wait for one of its size.
    std::optional<TopWindow> box;
    for (int tries = 0; tries < 300; ++tries) {
        box = p.Dialog();
        if (!box || box->rect.size() == made_image.size()) break;
        x::settle(100);
    }
    ASSERT_TRUE(box) << "no message \"" << text << "\"";
    const QImage seen = Grab(box->rect);
    x::save_shot(seen, shot);
    EXPECT_EQ(box->title, kTitle) << text;
    const QImage expected = made_image.convertToFormat(seen.format());
    ASSERT_EQ(seen.size(), expected.size()) << "another message than \"" << text << "\" (" << shot << ")";
    // The text's lines must match; the buttons' focus marks may differ.
    int64_t differ = 0;
    for (int y = 0; y < seen.height(); ++y)
        for (int x0 = 0; x0 < seen.width(); ++x0)
            differ += seen.pixel(x0, y) != expected.pixel(x0, y);
    if (differ * 50 >= int64_t(seen.width()) * seen.height()) {
        x::save_shot(expected, shot + "-expected");
        ADD_FAILURE() << "another message than \"" << text << "\": see " << shot << ".png";
    }
}

} // namespace kldtest::use
