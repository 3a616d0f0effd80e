// The record library's file functions on Windows' own file system: a wide
// path in any script, the same name in UTF-8, and a char name as a program
// that takes its argv (the ANSI code page) hands it over; a file replaced
// in place, a read-only one refused, a folder refused, and no temporary
// file left behind. Prints "ok ..." or "FAIL ..." a line; exits with the
// number of failures.
#include <windows.h>

#include <tirvale/record/record_file.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

int g_failures = 0;

void Check(bool ok, const char *what, const std::string &detail = "") {
    if (!ok) ++g_failures;
    std::printf("%s %s%s%s\n", ok ? "ok" : "FAIL", what, detail.empty() ? "" : ": ", detail.c_str());
}

std::string Narrow(const std::wstring &wide, UINT codePage, bool *lossy) {
    BOOL usedDefault = FALSE;
    const int n = WideCharToMultiByte(codePage, 0, wide.c_str(), -1, nullptr, 0, nullptr,
                                      codePage == CP_UTF8 ? nullptr : &usedDefault);
    std::string out(n > 0 ? n - 1 : 0, '\0');
    WideCharToMultiByte(codePage, 0, wide.c_str(), -1, &out[0], n, nullptr, codePage == CP_UTF8 ? nullptr : &usedDefault);
    if (lossy) *lossy = usedDefault != FALSE;
    return out;
}

bool Exists(const std::wstring &path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

int FilesIn(const std::wstring &dir) {
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW((dir + L"\\*").c_str(), &found);
    int count = 0;
    if (h == INVALID_HANDLE_VALUE) return 0;
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") ++count;
    } while (FindNextFileW(h, &found));
    FindClose(h);
    return count;
}

}  // namespace

int main() {
    using namespace tirvale;
    // A 4 x 4 monochrome record: AND over XOR, one 16-bit word a row.
    std::vector<uint8_t> record(22 + 16, 0);
    record[0] = static_cast<uint8_t>(record.size());
    record[2] = 1;                            // CRF_MASK
    record[8] = 4, record[10] = 8;            // 4 x (4 + 4)
    record[12] = 1, record[20] = 16;          // 1 bpp, cbMask
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring dir = std::wstring(temp) + L"tirvale-paths-\x0436\x00e9\xD83D\xDDB1";
    CreateDirectoryW(dir.c_str(), nullptr);
    const std::wstring wide = dir + L"\\\x043A\x0443\x0440\x0441\x043E\x0440.tcr";
    std::string error;

    Check(WriteRecordFile(wide, record.data(), record.size(), &error) && Exists(wide), "a wide path is written", error);
    CursorFile file;
    Check(LoadCursorFile(wide, &file, &error) && file.masks().width == 4, "a wide path is read", error);
    const std::string utf8 = Narrow(wide, CP_UTF8, nullptr);
    Check(LoadCursorFile(utf8, &file, &error), "the same name in UTF-8 is read", error);
    Check(FilePath(wide).utf8() == utf8, "messages show a wide path as UTF-8");

    record[4] = 2;  // hot spot 2, 0: the replacement
    Check(WriteRecordFile(wide, record.data(), record.size(), &error), "an existing file is replaced", error);
    Check(LoadCursorFile(wide, &file, &error) && file.masks().xHotspot == 2, "the replacement is read back", error);
    SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_READONLY);
    Check(!WriteRecordFile(wide, record.data(), record.size(), &error) && error.find("read-only") != std::string::npos,
          "a read-only file is refused", error);
    SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL);
    Check(!LoadCursorFile(dir, &file, &error) && error.find("folder") != std::string::npos, "a folder is not read", error);
    Check(!WriteRecordFile(dir, record.data(), record.size(), &error), "a folder is not written", error);
    Check(FilesIn(dir) == 1, "no temporary file is left", std::to_string(FilesIn(dir)) + " files");

    // A name as main's argv gives it: in the ANSI code page. U+2019 (a
    // typographic apostrophe) is one byte in the Western code page that is
    // no UTF-8, and a Latin-1 reading of it names another file.
    const std::wstring plainDir = std::wstring(temp) + L"tirvale-paths-ansi";
    CreateDirectoryW(plainDir.c_str(), nullptr);
    const std::wstring quoted = plainDir + L"\\Tom\x2019s.tcr";
    bool lossy = false;
    const std::string ansi = Narrow(quoted, CP_ACP, &lossy);
    if (lossy || GetACP() == CP_UTF8) {
        std::printf("skipped: code page %u has no single byte for U+2019\n", static_cast<unsigned>(GetACP()));
    } else {
        error.clear();
        Check(WriteRecordFile(ansi, record.data(), record.size(), &error) && Exists(quoted),
              "an ANSI name as argv gives it is written to that name", error);
        Check(LoadCursorFile(ansi, &file, &error), "an ANSI name as argv gives it is read", error);
        Check(FilePath(ansi).utf8() == Narrow(quoted, CP_UTF8, nullptr), "messages show an ANSI name as UTF-8",
              FilePath(ansi).utf8());
        DeleteFileW(quoted.c_str());
    }
    RemoveDirectoryW(plainDir.c_str());
    DeleteFileW(wide.c_str());
    RemoveDirectoryW(dir.c_str());
    std::printf("%d failures\n", g_failures);
    return g_failures;
}
