#include "platform/gdi/print_job.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <cups/cups.h>

#include <QtCore/QIODevice>
#include <QtGui/QPdfWriter>
#include <QtPrintSupport/QPrinter>

#include "platform/sys/unique_fd.h"

namespace plat::gdi {

// The PDF's bytes into one file descriptor. The PDF writer does not look
// at what its writes answer, so the first failure is kept here for the
// document's end.
class SpoolDevice : public QIODevice {
  public:
    bool Attach(int fd) {
        m_fd.reset(fd);
        m_errno = 0;
        return open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }
    // Closes the descriptor; the errno of the first failure, 0 when none.
    int Detach() {
        QIODevice::close();
        if (m_fd.valid() && ::close(m_fd.release()) != 0 && m_errno == 0) m_errno = errno;
        return m_errno;
    }
    int Errno() const { return m_errno; }
    bool IsRegularFile() const {
        struct stat st {};
        return m_fd.valid() && ::fstat(m_fd.get(), &st) == 0 && S_ISREG(st.st_mode);
    }
    bool isSequential() const override { return true; }

  protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override {
        if (m_errno != 0) return -1;
        qint64 done = 0;
        while (done < size) {
            const ssize_t n = ::write(m_fd.get(), data + done, static_cast<size_t>(size - done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                m_errno = n < 0 ? errno : EIO;
                return -1;
            }
            done += n;
        }
        return done;
    }

  private:
    plat::detail::UniqueFd m_fd;
    int m_errno{0};
};

namespace {

// The page as the printer (or the PDF output) lays it out by default, and
// its resolution.
bool DefaultLayout(QPrinter& printer, int32_t dpi, QPageLayout& layout, int32_t& resolution) {
    if (dpi > 0) printer.setResolution(dpi);
    if (!printer.isValid()) return false;
    layout = printer.pageLayout();
    resolution = printer.resolution();
    return true;
}

std::string TemporaryFolder() {
    const char* tmpdir = std::getenv("TMPDIR");
    return tmpdir && *tmpdir ? tmpdir : "/tmp";
}

} // namespace

PrintJob::PrintJob(std::string printer, std::string file, int32_t dpi)
    : m_printer(std::move(printer)), m_file(std::move(file)), m_dpi(dpi), m_out(std::make_unique<SpoolDevice>()),
      m_writer(std::make_unique<QPdfWriter>(m_out.get())) {}

PrintJob::~PrintJob() {
    if (m_out->isOpen()) Close(false);
    m_writer.reset();
}

std::unique_ptr<PrintJob> PrintJob::ForPrinter(const std::string& printer, int32_t dpi) {
    if (printer.empty()) return nullptr;
    QPrinter probe(QPrinter::HighResolution);
    probe.setPrinterName(QString::fromStdString(printer));
    // An unknown name leaves the probe on another printer or on PDF.
    if (probe.outputFormat() != QPrinter::NativeFormat || probe.printerName().toStdString() != printer)
        return nullptr;
    QPageLayout layout;
    int32_t resolution = 0;
    if (!DefaultLayout(probe, dpi, layout, resolution)) return nullptr;
    std::unique_ptr<PrintJob> job(new PrintJob(printer, {}, resolution));
    job->m_writer->setPageLayout(layout);
    job->m_writer->setResolution(resolution);
    job->m_media = layout.pageSize().key().toStdString();
    return job;
}

std::unique_ptr<PrintJob> PrintJob::ToFile(const std::string& path, int32_t dpi) {
    if (path.empty()) return nullptr;
    QPrinter probe(QPrinter::HighResolution);
    probe.setOutputFormat(QPrinter::PdfFormat);
    probe.setOutputFileName(QString::fromStdString(path));
    QPageLayout layout;
    int32_t resolution = 0;
    if (!DefaultLayout(probe, dpi, layout, resolution)) return nullptr;
    std::unique_ptr<PrintJob> job(new PrintJob({}, path, resolution));
    job->m_writer->setPageLayout(layout);
    job->m_writer->setResolution(resolution);
    return job;
}

QPaintDevice& PrintJob::Device() {
    return *m_writer;
}

bool PrintJob::Fail(std::string why) {
    m_error = std::move(why);
    qWarning("Printing \"%s\" failed: %s", m_title.c_str(), m_error.c_str());
    return false;
}

bool PrintJob::Open(std::string_view title) {
    if (m_out->isOpen()) Close(false);
    m_title = std::string(title);
    m_error.clear();
    m_writer->setTitle(QString::fromStdString(m_title));
    int fd = -1;
    if (m_printer.empty()) {
        fd = ::open(m_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd < 0) return Fail("cannot open " + m_file + ": " + std::strerror(errno));
    } else {
        // The temporary folder as the person set it. Taken as it stands: a
        // folder that is not there is a failure, not another folder.
        const std::string folder = TemporaryFolder();
        std::string spool = folder + "/vinca-print-XXXXXX";
        fd = ::mkostemp(spool.data(), O_CLOEXEC);
        if (fd < 0) return Fail("cannot open a spool file in " + folder + ": " + std::strerror(errno));
        m_file = spool;
    }
    if (!m_out->Attach(fd)) {
        m_out->Detach();
        if (!m_printer.empty()) ::unlink(m_file.c_str());
        return Fail("cannot write " + m_file);
    }
    return true;
}

bool PrintJob::Writable() const {
    return m_out->isOpen() && m_out->Errno() == 0;
}

bool PrintJob::Close(bool whole) {
    if (!m_out->isOpen()) return false;
    const bool regular = m_out->IsRegularFile();
    const int error = m_out->Detach();
    const std::string file = m_printer.empty() ? m_file : std::exchange(m_file, {});
    bool out = false;
    if (error != 0)
        Fail("cannot write " + file + ": " + std::strerror(error));
    else if (!whole)
        Fail("the document did not end well");
    else
        out = m_printer.empty() || Submit(file);
    // A spool file is never kept; a file of ours that did not get all of the
    // document must not pass for a whole one.
    if (!m_printer.empty() || (!out && regular)) ::unlink(file.c_str());
    return out;
}

bool PrintJob::Submit(const std::string& spool) {
    // The queue takes the printer's name without its instance.
    const std::string queue = m_printer.substr(0, m_printer.find('/'));
    cups_option_t* options = nullptr;
    int count = 0;
    if (!m_media.empty()) count = cupsAddOption("media", m_media.c_str(), count, &options);
    // Creates the job, sends the whole file and closes it; a job whose
    // document did not get through is cancelled, never left half.
    const int id = cupsPrintFile(queue.c_str(), spool.c_str(), m_title.c_str(), count, options);
    cupsFreeOptions(count, options);
    if (id <= 0) return Fail("the print queue " + queue + " did not take the job: " + cupsLastErrorString());
    return true;
}

} // namespace plat::gdi
