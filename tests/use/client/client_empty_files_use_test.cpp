// KLClient against nginx with update files of no bytes: a plain file whose
// entry gives its size as 0 and an archived one install as empty files, the
// designer's own update of an empty source installs, and a download that
// does not match the size its entry gives still fails the update, naming
// the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "KLDesigner/builder/file_version.h"
#include "client/engine/errors.h"
#include "client_machine.h"
#include "engine_publish.h"
#include "platform/config/ini.h"
#include "support/child_program.h"
#include "support/designer_fixture.h"
#include "support/servers.h"

namespace {

namespace fs = std::filesystem;

// Sets (or with nullopt removes) a key of the published product INF.
void EditInf(const fs::path& updates, const std::string& section, const std::string& key,
             std::optional<std::string> value) {
    const fs::path path = updates / "editor.inf";
    plat::IniDocument inf;
    ASSERT_EQ(plat::IniDocument::load(path, inf), plat::SysError::Success);
    ASSERT_TRUE(inf.get(section, key)) << section << "/" << key;
    ASSERT_EQ(inf.set(section, key, value), plat::SysError::Success);
    ASSERT_EQ(inf.save(path), plat::SysError::Success);
}

// The catalogue a vendor's own script writes: every file plain unless
// marked compressed, its size and checksum beside it. Empty files install
// as such; a download of another size than its entry gives fails the
// update, which leaves the product as it was and names the file.
TEST(ClientEmptyFiles, EmptyUpdateFilesInstallAndWrongSizesFail) {
    if (!kltest::have_program("nginx")) GTEST_SKIP() << "nginx is not available";
    engine_test::PublishedFile packed("packed.txt", "");
    packed.compress = true;
    struct Row {
        const char* what;
        std::vector<engine_test::PublishedFile> files;
        // Changes what the server holds after publishing.
        std::function<void(const fs::path& updates)> change;
        int status;
        std::vector<std::string> logged; // once each at least
    } rows[] = {
        {"an empty plain file and an empty archived one",
         {engine_test::PublishedFile("empty.txt", ""), packed},
         nullptr,
         0,
         {"Application was finished successfully."}},
        // The entry gives 5 bytes; the server answers with none.
        {"a file the server holds empty",
         {engine_test::PublishedFile("notes.txt", "notes")},
         [](const fs::path& updates) { fs::resize_file(updates / "_0001.KL_", 0); },
         256 + klc::ERR_LOAD,
         {"Unable to load notes.txt file."}},
        // Without a checksum only the size the entry gives guards it.
        {"a file its entry calls empty, served with bytes",
         {engine_test::PublishedFile("empty.txt", "")},
         [](const fs::path& updates) {
             kltest::write_file(updates / "_0001.KL_", "abc");
             EditInf(updates, "File1", "SourceSHA2561", std::nullopt);
         },
         256 + klc::ERR_LOAD,
         {"is larger than expected 0.", "Unable to load empty.txt file."}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        client_use::Machine m;
        client_use::Site site;
        ASSERT_TRUE(site.Start()) << site.nginx.log();
        engine_test::Publication pub;
        pub.web_location = site.url;
        pub.files = row.files;
        engine_test::Publish(site.updates.string(), pub);
        if (row.change) row.change(site.updates);
        for (const auto& f : row.files)
            kltest::write_file(m.product / f.name, "old " + f.name);

        EXPECT_EQ(m.Run(site.args), row.status) << m.Log();
        const std::string log = m.Log();
        for (const std::string& line : row.logged)
            EXPECT_GE(kltest::count_of(log, line), 1u) << line << "\n" << log;
        EXPECT_EQ(kltest::count_of(log, "Unable to load  file."), 0u) << "a failure names its file\n" << log;
        for (const auto& f : row.files) {
            ASSERT_TRUE(fs::is_regular_file(m.product / f.name)) << f.name;
            EXPECT_EQ(kltest::read_file(m.product / f.name), row.status == 0 ? f.content : "old " + f.name)
                << f.name;
        }
    }
}

// The designer's Prepare of empty sources, a plain item and a compressed
// one, makes an update the client installs.
TEST(ClientEmptyFiles, TheDesignersUpdateOfAnEmptySourceInstalls) {
    if (!kltest::have_program("nginx")) GTEST_SKIP() << "nginx is not available";
    client_use::Machine m;
    client_use::Site site;
    ASSERT_TRUE(site.Start()) << site.nginx.log();

    kldtest::DesignerRig rig;
    const fs::path src = rig.dir / "src";
    const char* names[] = {"empty.txt", "packed.txt"};
    for (const char* name : names)
        kltest::write_file(src / name, "");
    kld::Designer& d = rig.d;
    kldtest::DescribeEditor(d, site.updates.string());
    d.Product.WebLocation = site.url;
    // Installed on every machine, where the client runs.
    d.Product.InstallCriteria[0] = {};
    d.Product.InstallPaths[0] = {};
    d.Actions.assign(3, kld::ActionRecord{});
    d.Actions[0].ActionType = kld::action::InstallFile;
    d.Actions[0].IsGroup = true;
    d.Actions[0].SourceFolder = src.string();
    for (size_t i : {1u, 2u}) {
        kld::ActionRecord& r = d.Actions[i];
        r.ActionType = kld::action::InstallFile;
        r.SourcePath = names[i - 1];
        r.Destinations[0] = {1, "%PRODUCT%", "", "", false};
        kld::GetFileAttributes((src / r.SourcePath).string(), r);
    }
    d.Actions[2].Compress = true;
    d.ActionCount = 3;
    rig.tree.Build("G0(I1,I2)");
    rig.tree.SetListIndex(1);
    // No installation criterion; the output folder is used; the report.
    rig.ExpectMessage("", kld::mb::YesNo | kld::mb::Exclamation | kld::mb::DefaultButton2,
                      plat::ui::MsgAnswer::Yes);
    rig.ExpectMessage("", kld::mb::YesNo | kld::mb::Question | kld::mb::DefaultButton2,
                      plat::ui::MsgAnswer::Yes);
    rig.ExpectMessage("", kld::mb::Information);
    d.PrepareUpdate();
    rig.prompt.verify_done();
    ASSERT_TRUE(fs::exists(site.updates / "editor.inf"));
    for (const char* name : names)
        kltest::write_file(m.product / name, std::string("old ") + name);

    EXPECT_EQ(m.Run(site.args), 0) << m.Log();
    for (const char* name : names) {
        ASSERT_TRUE(fs::is_regular_file(m.product / name)) << name;
        EXPECT_EQ(fs::file_size(m.product / name), 0u) << name << "\n" << m.Log();
    }
}

} // namespace
