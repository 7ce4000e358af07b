#pragma once
// A printed document on its way out. Its pages are drawn as PDF, either into
// a file the person chose or into a spool file in the temporary folder that
// goes to the system's print queue once the document has ended. Every step
// is checked: a document that could not be written whole is never queued,
// and a file that was not written whole does not stay behind as if it were.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class QPaintDevice;
class QPdfWriter;

namespace plat::gdi {

class SpoolDevice;

class PrintJob {
  public:
    // A job for the system's printer `printer` ("name" or "name/instance")
    // at `dpi` (0: the printer's own); null when there is no such printer.
    static std::unique_ptr<PrintJob> ForPrinter(const std::string& printer, int32_t dpi);
    // A job that writes the PDF file `path` at `dpi` (0: the default).
    static std::unique_ptr<PrintJob> ToFile(const std::string& path, int32_t dpi);
    ~PrintJob();
    PrintJob(const PrintJob&) = delete;
    PrintJob& operator=(const PrintJob&) = delete;

    // What the pages are drawn on, between Open and Close.
    QPaintDevice& Device();
    int32_t Resolution() const { return m_dpi; }

    // Starts a document named `title` (the PDF's title and the queued job's
    // name): false when its output cannot be opened.
    bool Open(std::string_view title);
    // False once a write of the open document failed.
    bool Writable() const;
    // Ends the open document. When `whole` (the drawing ended well) and
    // every write went through, the document goes out: the file is kept, or
    // the spool file is handed to the print queue. Otherwise it is dropped.
    // True when the document went out whole.
    bool Close(bool whole);
    // Why the last document did not go out.
    const std::string& Error() const { return m_error; }

  private:
    PrintJob(std::string printer, std::string file, int32_t dpi);
    bool Fail(std::string why);
    bool Submit(const std::string& spool);

    std::string m_printer; // empty when the job writes a file
    std::string m_file;    // the file it writes, or the open spool file
    std::string m_title;
    std::string m_media; // the paper, as the print queue names it
    int32_t m_dpi{0};
    std::string m_error;
    std::unique_ptr<SpoolDevice> m_out;
    std::unique_ptr<QPdfWriter> m_writer; // writes into m_out
};

} // namespace plat::gdi
