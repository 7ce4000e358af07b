/*
 * Runs the download page of the wizard: it builds a title, three small animations, labels for
 * host, file, byte count and an optional clock, a 0–100 progress bar and a scrolling bold text,
 * then starts a timer whose timeouts call tick(). Notifications move the animation through three
 * stages and fill the labels, and progress updates redraw the bar from m_percent and the byte
 * label from m_bytes_earlier plus m_bytes_file. The transfer engine is created, cancelled and
 * destroyed only under m_engine_mutex. Cleanup stops the visible activity before the base
 * clean-up, ReleaseWork and the engine's destruction.
 */
#include "client/ui/page_loading.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "client/ui/anim_static.h"
#include "client/ui/artwork.h"
#include "client/ui/fitted_label.h"
#include "client/ui/text_static.h"
#include "client/ui/title_static.h"

namespace klc {

CPGLoading::CPGLoading(WizardEnv& env, QString caption) : CPGBase(env, std::move(caption)) {
    // The timer is only configured and started by BuildLoadingControls, so tick() runs once the
    // controls exist.
    connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
}

QVBoxLayout* CPGLoading::BuildLoadingControls(int advert_string, int scroll_ms, int timer_ms,
                                              const QString& clock_label) {
    QVBoxLayout* content = MakeFrame();
    auto* title = new CTitleStatic(QStringLiteral("Kestrelite™ is downloading Updates . . ."), this);
    SetControlId(title, 1008);
    title->setFixedHeight(22);
    title->SetFont(true, true, false);
    content->addWidget(title);

    auto* anims = new QHBoxLayout;
    // Control ids in the order of m_anim: index 0 gets 1009, 1 gets 1051, 2 gets 1011.
    const int ids[] = {1009, 1051, 1011};
    plat::ui::ImageStrip frames = AnimationFrames();
    for (int i = 0; i < 3; ++i) {
        m_anim[i] = new CAnimStatic(this);
        SetControlId(m_anim[i], ids[i]);
        m_anim[i]->setFixedSize(24, 24);
        // Only the first widget loads the frames; the other two share them from m_anim[0], so the
        // loop must fill index 0 before 1 and 2.
        if (i == 0)
            m_anim[i]->LoadFrames(frames);
        else
            m_anim[i]->ShareFrames(*m_anim[0]);
        anims->addWidget(m_anim[i]);
    }
    anims->addStretch(1);
    content->addLayout(anims);

    auto* form = new QFormLayout;
    // The server's host and the file's name come from outside: they are cut
    // to the page's width, never widen it.
    auto label = [&](int id) {
        // Only the host (1000) and file (1005) labels are fitted ones; the byte count and clock
        // are plain labels.
        QLabel* l = id == 1000 || id == 1005 ? new CFittedLabel(1, this) : new QLabel(this);
        SetControlId(l, id);
        return l;
    };
    m_connecting = label(1000);
    m_file = label(1005);
    m_bytes = label(1014);
    m_clock = label(1015);
    form->addRow(tr("Connecting to:"), m_connecting);
    form->addRow(tr("Downloading file:"), m_file);
    form->addRow(tr("Bytes received:"), m_bytes);
    // m_clock is created either way, but it appears in the form only when a caption for it was
    // given.
    if (!clock_label.isEmpty()) form->addRow(clock_label, m_clock);
    content->addLayout(form);
    m_progress = new QProgressBar(this);
    SetControlId(m_progress, 1006);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    content->addWidget(m_progress);

    m_advert = new CTextStatic(this);
    SetControlId(m_advert, 1016);
    QFont bold = m_advert->font();
    bold.setBold(true);
    m_advert->setFont(bold);
    m_advert->setMinimumHeight(48);
    m_advert->SetTextFromString(advert_string);
    // Scrolling starts at once with the caller's step time; Cleanup stops it again.
    m_advert->StartScroll(scroll_ms, 1);
    content->addWidget(m_advert, 1);
    m_timer.setInterval(timer_ms);
    m_timer.start();
    return content;
}

void CPGLoading::SetAnimationStage(int stage) {
    // Asking for the current stage again does not restart the animations, and a call before
    // BuildLoadingControls (m_anim[0] still null) is ignored.
    if (stage == m_anim_stage || !m_anim[0]) return;
    m_anim_stage = stage;
    switch (stage) {
    case 1:
        // Connecting: the first widget plays frames 7–13 with -1 as its third argument, and the
        // other two each show a single frame.
        m_anim[0]->Play(7, 13, -1);
        m_anim[1]->Play(0, 0, 0);
        m_anim[2]->Play(1, 1, 0);
        break;
    case 2:
        // Downloading: the first widget plays 2–6 with 1, and the second takes over with 14–21 and
        // -1.
        m_anim[0]->Play(2, 6, 1);
        m_anim[1]->Play(14, 21, -1);
        m_anim[2]->Play(0, 0, 0);
        break;
    case 3:
        // Disconnecting leaves m_anim[0] as stage 2 left it; the second plays 2–6 with 1 and the
        // third runs 23–27 with -1.
        m_anim[1]->Play(2, 6, 1);
        m_anim[2]->Play(23, 27, -1);
        break;
    }
}

void CPGLoading::OnNotify(int32_t code, const std::string& text) {
    switch (code) {
    case NOTIFY_CONNECTING:
        m_connecting->setText(QString::fromStdString(text));
        SetAnimationStage(1);
        break;
    case NOTIFY_DOWNLOADING:
        // The worker began the new file from 0 (CPGBase::Notify).
        m_progress->setValue(std::clamp<int>(m_percent, 0, 100));
        m_file->setText(QString::fromStdString(text));
        SetAnimationStage(2);
        break;
    case NOTIFY_DISCONNECTING:
        SetAnimationStage(3);
        break;
    }
}

void CPGLoading::OnProgressUpdate() {
    m_progress->setValue(std::clamp<int>(m_percent, 0, 100));
    // The total is the bytes of the files already finished plus those of the current one, e.g.
    // 2000 + 500 shows 2500.
    m_bytes->setText(QString::number(m_bytes_earlier + m_bytes_file));
}

void CPGLoading::OnAdvertisement(const std::string& text, bool replace) {
    if (!m_advert) return;
    if (replace) {
        // A replacing message sets the whole text, whether or not lines were added before.
        m_advert->SetText(QString::fromStdString(text));
    } else {
        // The first line of an update replaces the page's standing text.
        if (!m_advert_replaced) m_advert->SetText(QString());
        m_advert->AddLine(QString::fromStdString(text));
    }
    // Set on both paths, so only the first added line after the page's standing text clears it.
    m_advert_replaced = true;
}

CPageTransfer& CPGLoading::MakeEngine() {
    std::lock_guard lock(m_engine_mutex);
    // The cancel event is reset before the new engine exists, so a cancel left set by an earlier
    // run does not stop this one at its start.
    m_env.ctx.cancel_event.reset();
    m_engine = std::make_unique<CPageTransfer>(m_env.ctx, *this);
    m_engine->ShareSessions(m_env.sessions);
    return *m_engine;
}

void CPGLoading::StopEngine() {
    std::lock_guard lock(m_engine_mutex);
    // A page without an engine does nothing; the lock keeps the pointer from being replaced or
    // reset by MakeEngine or Cleanup during the call.
    if (m_engine) m_engine->Cancel();
}

void CPGLoading::ReleaseEngine() {
    // The connection of the work closed it already; the engine object goes
    // with the page's clean-up, after the worker ended.
}

void CPGLoading::Cleanup() {
    // Animations, scrolling and the timer stop first, so no frame or tick runs while the base
    // class and the work are being released.
    for (CAnimStatic* a : m_anim)
        if (a) a->Stop();
    if (m_advert) m_advert->StopScroll();
    m_timer.stop();
    CPGBase::Cleanup();
    ReleaseWork();
    std::lock_guard lock(m_engine_mutex);
    // The engine is destroyed last, under the same lock StopEngine takes.
    m_engine.reset();
}

void CPGLoading::HideNext() {
    // Next is disabled as well as hidden, and Back is hidden.
    auto* next = sheet()->button(plat::ui::PropertySheet::Next);
    next->setEnabled(false);
    next->hide();
    sheet()->button(plat::ui::PropertySheet::Back)->hide();
}

bool CPGLoading::on_query_cancel() {
    // AskTerminate is asked on every cancel, but m_stopped lets StopEngine run only once;
    // returning false keeps the sheet open while the engine winds down.
    if (AskTerminate() && !m_stopped) {
        m_stopped = true;
        StopEngine();
    }
    return false;
}

} // namespace klc
