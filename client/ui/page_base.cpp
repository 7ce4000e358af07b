/*
 * Runs a page's work on a worker thread, where the engine calls back through IClientHost.
 * Notifications and progress from the worker collect under m_show_mutex, and Show replays them on
 * the UI thread at most every kShowEveryMs. Questions block the worker while m_questions runs them
 * on the UI thread. Each question has an answer given instead when the gate is released. Cleanup
 * stops the engine before WaitWorker releases the gate and joins, and StartWorker refuses while a
 * previous thread is still unjoined.
 */
#include "client/ui/page_base.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include "client/engine/errors.h"
#include "client/ui/artwork.h"
#include "client/ui/question_dialogs.h"
#include "client/ui/sheet.h"

namespace klc {
namespace {

// After this long WaitWorker logs that it is waiting, then goes on waiting without limit.
constexpr int kWaitBeforeLogMs = 3000;

} // namespace

CPGBase::CPGBase(WizardEnv& env, QString caption) : PropertyPage(std::move(caption)), m_env(env) {}

CPGBase::~CPGBase() {
    // Releases the gate so a worker blocked on a question gets its stopped answer and can end
    // before the join.
    m_questions.release();
    if (m_worker.joinable()) m_worker.join();
}

CKLMainWindow* CPGBase::Wizard() const {
    // Null when the sheet is not a CKLMainWindow.
    return qobject_cast<CKLMainWindow*>(sheet());
}

QVBoxLayout* CPGBase::MakeFrame() {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    auto* picture = new QLabel(this);
    picture->setPixmap(PagePicture());
    // The picture keeps a fixed 128 by 256 column on the left; the content takes the stretch.
    picture->setFixedSize(128, 256);
    picture->setAlignment(Qt::AlignTop);
    row->addWidget(picture, 0, Qt::AlignTop);
    auto* content = new QVBoxLayout;
    row->addLayout(content, 1);
    return content;
}

// ------------------------------------------------------------ the worker

bool CPGBase::StartWorker() {
    // A finished but unjoined thread also counts, so WaitWorker must run before a new start.
    if (m_worker.joinable()) return false;
    // Opens the gate again after an earlier release, so new questions are asked rather than
    // answered at once.
    m_questions.reopen();
    {
        std::lock_guard lock(m_end_mutex);
        m_worker_ended = false;
    }
    m_worker = std::thread([this] {
        DoWork();
        ReleaseEngine();
        ReportResult();
        // Show runs first so notifications still queued reach the page before OnWorkerDone moves
        // on.
        plat::ui::Post(this, [this] {
            Show(); // what the work notified last, before the page moves on
            OnWorkerDone();
        });
        std::lock_guard lock(m_end_mutex);
        // Set only after the final post, so WaitWorker's wait covers the whole thread body.
        m_worker_ended = true;
        m_end_cv.notify_all();
    });
    return true;
}

void CPGBase::Cleanup() {
    // Stopping the engine first lets DoWork return, so the join below can finish.
    StopEngine();
    WaitWorker();
}

void CPGBase::WaitWorker() {
    if (!m_worker.joinable()) return;
    m_questions.release();
    {
        std::unique_lock lock(m_end_mutex);
        if (!m_end_cv.wait_for(lock, std::chrono::milliseconds(kWaitBeforeLogMs),
                               [&] { return m_worker_ended; }))
            m_env.ctx.WriteLog("Waiting for the page's work to end ...", 2);
    }
    m_worker.join();
}

// ------------------------------------------------------------ failures

std::string CPGBase::GetErrorText(int32_t code, int32_t stage, bool already_logged) {
    // Resetting the page result to 0 makes a failure reported once; a later ReportResult sees
    // success.
    ErrorMessage msg = ComposeErrorMessage(code, stage, m_env.ctx.last_system_error);
    m_page_result = 0;
    if (!already_logged) m_env.ctx.WriteLog(msg.log, 1);
    return msg.message;
}

void CPGBase::ReportResult() {
    int32_t code = m_page_result;
    // Zero and positive codes are success and show nothing.
    if (code >= 0) return;
    m_env.ctx.last_result = code;
    std::string text = GetErrorText(code, m_stage, true);
    // No box for a cancel, an unattended run, a run stopped through AskContinue, or a code
    // AskContinue already showed.
    if (code == ERR_CANCELLED || Automatic() || m_stopped || code == m_shown_code) return;
    plat::ui::MessageRequest box{text, "KLClient", plat::ui::MsgIcon::Error, plat::ui::MsgButtons::Ok, 0};
    // The worker waits until the box is closed; a released gate answers 0.
    m_questions.ask<int>(
        this, [this, box] { return static_cast<int>(m_env.prompt.message(box)); }, 0);
}

bool CPGBase::AskTerminate() {
    // The last field is the default button, which the header describes as No.
    plat::ui::MessageRequest box{ClientText(135).toStdString(), "KLClient", plat::ui::MsgIcon::Question,
                                 plat::ui::MsgButtons::YesNo, 1};
    return m_env.prompt.message(box) == plat::ui::MsgAnswer::Yes;
}

// ------------------------------------------------------------ notifications

void CPGBase::Notify(int32_t code, const std::string& text) {
    if (code == NOTIFY_DOWNLOADING) {
        // A new file's bar starts from nothing, whatever the last one reached.
        m_percent = 0;
        // Adds the finished file's bytes to the earlier total and zeroes the current file in one
        // step. Example: earlier 5000 and file 2000 become 7000 and 0.
        m_bytes_earlier += m_bytes_file.exchange(0);
        // The clock starts at the first download only.
        if (m_start_ms < 0) m_start_ms = m_env.clock.NowMs();
    }
    {
        std::lock_guard lock(m_show_mutex);
        // Back-to-back downloading notes merge, keeping only the newest file's text.
        if (code == NOTIFY_DOWNLOADING && !m_notes.empty() && m_notes.back().first == NOTIFY_DOWNLOADING)
            m_notes.back().second = text;
        else
            m_notes.emplace_back(code, text);
    }
    QueueShow();
}

void CPGBase::QueueShow() {
    {
        std::lock_guard lock(m_show_mutex);
        // Posts at most one showing at a time; later notes ride along with it.
        if (m_show_queued) return; // one showing waits already
        m_show_queued = true;
    }
    plat::ui::Post(this, [this] {
        // The first showing is due at once. Example: shown 15 ms ago, the next one runs 25 ms
        // later.
        const qint64 since = m_last_show.isValid() ? m_last_show.elapsed() : kShowEveryMs;
        if (since >= kShowEveryMs)
            Show();
        else
            QTimer::singleShot(static_cast<int>(kShowEveryMs - since), this, [this] { Show(); });
    });
}

void CPGBase::Show() {
    std::vector<std::pair<int32_t, std::string>> notes;
    {
        std::lock_guard lock(m_show_mutex);
        // Takes every waiting note under the lock. OnNotify then runs outside it, so the worker is
        // not held up.
        notes.swap(m_notes);
        // Cleared under the same lock, so a note added after the swap queues a new showing.
        m_show_queued = false;
    }
    m_last_show.start();
    for (const auto& [code, text] : notes)
        OnNotify(code, text);
    OnProgressUpdate();
}

void CPGBase::OnProgress(float fraction) {
    // Truncates, so 0.999 shows 99.
    m_percent = static_cast<int32_t>(fraction * 100.0f);
    QueueShow();
}

void CPGBase::OnBytes(int64_t done, int64_t total) {
    // A negative total reports the current file only; otherwise done and total are the whole
    // run's.
    if (total < 0) {
        m_bytes_file = done; // bytes of the current file
    } else {
        m_bytes_earlier = done;
        m_bytes_file = 0;
        m_bytes_total = total;
    }
    // Tells OnProgressUpdate that the byte counts changed since it last looked.
    m_bytes_changed = true;
    QueueShow();
}

void CPGBase::ShowAdvertisement(const std::string& text) {
    // The text is captured by value, so the post does not depend on the caller's string.
    plat::ui::Post(this, [this, text] { OnAdvertisement(text, true); });
}

void CPGBase::AddAdvertisementLine(const std::string& line) {
    plat::ui::Post(this, [this, line] { OnAdvertisement(line, false); });
}

// ------------------------------------------------------------ questions

int32_t CPGBase::AskFileInUse(const std::string& question) {
    // Unattended: the file is still installed, at the next start.
    if (Automatic()) return IN_USE_COPY_ON_RESTART;
    return m_questions.ask<int32_t>(
        this,
        [this, question] {
            CFileInUseDlg dlg(QString::fromStdString(question), this);
            // The dialog's result is the answer; a released gate answers IN_USE_SKIP.
            return m_env.prompt.run_modal(dlg);
        },
        IN_USE_SKIP);
}

int32_t CPGBase::AskBackupExists(const std::string& question) {
    // Unattended, an existing backup is never overwritten.
    if (Automatic()) return OVERWRITE_NO;
    return m_questions.ask<int32_t>(
        this,
        [this, question] {
            CConfirmOverwriteDlg dlg(QString::fromStdString(question), this);
            return m_env.prompt.run_modal(dlg);
        },
        OVERWRITE_NO);
}

bool CPGBase::AskOverwriteReadOnly(const std::string& question) {
    if (Automatic()) return false;
    plat::ui::MessageRequest box{question, "KLClient", plat::ui::MsgIcon::Question,
                                 plat::ui::MsgButtons::YesNo, 1};
    return m_questions.ask<bool>(
        this, [this, box] { return m_env.prompt.message(box) == plat::ui::MsgAnswer::Yes; }, false);
}

bool CPGBase::AskContinue(int32_t code, const std::string& message) {
    if (Automatic()) return true;
    // Set before asking, so ReportResult gives this code no second box.
    m_shown_code = code;
    plat::ui::MessageRequest box{message, "KLClient", plat::ui::MsgIcon::Warning, plat::ui::MsgButtons::YesNo,
                                 1};
    bool go_on = m_questions.ask<bool>(
        this, [this, box] { return m_env.prompt.message(box) != plat::ui::MsgAnswer::Yes; }, false);
    // A stopped answer, false when the gate is released, marks the page stopped.
    if (!go_on) m_stopped = true;
    return go_on;
}

bool CPGBase::AskDeleteTempFiles() {
    // Unattended, temporary files are kept.
    if (Automatic()) return false;
    plat::ui::MessageRequest box{ClientText(140).toStdString(), "KLClient", plat::ui::MsgIcon::Question,
                                 plat::ui::MsgButtons::YesNo, 1};
    return m_questions.ask<bool>(
        this, [this, box] { return m_env.prompt.message(box) == plat::ui::MsgAnswer::Yes; }, false);
}

int32_t CPGBase::LoadUpdateIcon(const std::string& path) {
    return m_env.icons.Load(path);
}

} // namespace klc
