// DOS names find the host's files whatever their case and separators.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "machine/dosfiles.h"
#include "machine_fixture.h"
#include "platform/platform.h"

class DosFilesTest : public MachineTest {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so the template must be a writable array.
        char tmpl[] = "/tmp/velmora-dos-XXXXXX";
        root = mkdtemp(tmpl);
        mkdir((root + "/tracks").c_str(), 0755);
        mkdir((root + "/tunes").c_str(), 0755);
        std::ofstream(root + "/tracks/4ed12af5.trk") << "track";
        std::ofstream(root + "/tunes/a.lz4") << "tune";
        // The base SetUp is not called: the machine boots once, here, with the data folder already
        // filled.
        machine_options_t o;
        o.data_dir = root;
        boot(o);
    }
    void TearDown() override {
        std::system(("rm -rf " + root).c_str());
        MachineTest::TearDown();
    }
    // Closes the file it is given, so the caller must not use f afterwards.
    static std::string read_all(FILE* f) {
        std::string s;
        // An int keeps EOF distinct from a data byte of 0xFF.
        int c;
        while ((c = std::fgetc(f)) != EOF) s += char(c);
        std::fclose(f);
        return s;
    }
    std::string root;
};

TEST_F(DosFilesTest, FindsFilesByDosName) {
    // The host names are all lower case, so each row needs a case-blind match. The last two also
    // show that a drive prefix leads to the data folder and that `..` steps back within it.
    struct {
        const char* name;
        const char* content;
    } cases[] = {
        {"tracks\\4ED12AF5.trk", "track"},
        {"TUNES/A.LZ4", "tune"},
        {"Tunes\\a.Lz4", "tune"},
        {"C:\\TUNES\\A.LZ4", "tune"},
        {".\\tunes\\..\\tracks\\4ed12af5.TRK", "track"},
    };
    for (auto c : cases) {
        FILE* f = dos_fopen(c.name, "rb");
        ASSERT_NE(f, nullptr) << c.name;
        EXPECT_EQ(read_all(f), c.content) << c.name;
    }
}

TEST_F(DosFilesTest, MissingFilesFailAndNewFilesAreCreated) {
    EXPECT_EQ(dos_fopen("tunes\\missing.lz4", "rb"), nullptr);
    EXPECT_EQ(dos_fopen("nofolder\\a.lz4", "rb"), nullptr);
    EXPECT_EQ(dos_fopen("", "rb"), nullptr);
    FILE* f = dos_fopen("TUNES\\NEW.LOG", "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    // The folder part was matched to the existing `tunes`, while the new file keeps the capitals
    // it was given.
    EXPECT_EQ(access((root + "/tunes/NEW.LOG").c_str(), F_OK), 0);
}

// A file the user names (the library's log) lives in the current folder, not the data
// folder: existing folders and files are found whatever their case, a new one is created
// in lower case.
TEST_F(DosFilesTest, UserFilesAreRelativeToTheCurrentFolder) {
    char here[4096];
    // The current folder belongs to the whole process, so it is remembered here and restored at
    // the end, before TearDown deletes the folder the test moved into.
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    const std::string work = root + "/work";
    mkdir(work.c_str(), 0755);
    mkdir((work + "/Logs").c_str(), 0755);
    std::ofstream(work + "/Logs/Old.Log") << "old";
    ASSERT_EQ(chdir(work.c_str()), 0);
    struct {
        const char* dos_name;
        const char* host_name;
    } cases[] = {
        {"PX.LOG", "px.log"},
        {"LOGS\\NEW.LOG", "Logs/new.log"},
        {"LOGS\\OLD.LOG", "Logs/Old.Log"},
        {"C:PX2.LOG", "px2.log"},
    };
    for (auto c : cases) {
        FILE* f = dos_fopen_cwd(c.dos_name, "w");
        ASSERT_NE(f, nullptr) << c.dos_name;
        std::fputs("new", f);
        std::fclose(f);
        // Reading through the exact host name shows where the text went. For Old.Log it must
        // replace "old"; a new lower-case file beside it would leave the old text here.
        std::ifstream in(work + "/" + c.host_name);
        std::string content;
        std::getline(in, content);
        EXPECT_EQ(content, "new") << c.dos_name;
    }
    EXPECT_EQ(access((root + "/px.log").c_str(), F_OK), -1);  // not in the data folder
    EXPECT_EQ(dos_fopen_cwd("NOFOLDER\\PX.LOG", "w"), nullptr);
    EXPECT_EQ(dos_fopen_cwd("", "w"), nullptr);
    ASSERT_EQ(chdir(here), 0);
}
