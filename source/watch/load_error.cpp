// The composition of load and start errors (load_error.h).
#include "load_error.h"

namespace tirvale {

namespace {

std::wstring NameOf(const std::wstring &path) {
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

std::wstring Clean(const std::wstring &text, const std::wstring &name) {
    std::wstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        if (c == L'%' && i + 1 < text.size() && text[i + 1] == L'1') {
            out += name.empty() ? std::wstring(L"the file") : name;
            ++i;
        } else if (c == L'\r' || c == L'\n' || c == L'\t' || c == L' ') {
            // Several lines become one, with a single space between them.
            if (!out.empty() && out.back() != L' ') out += L' ';
        } else {
            out += c;
        }
    }
    if (!out.empty() && out.back() == L' ') out.pop_back();
    return out;
}

bool Missing(DWORD error) {
    return error == kErrorFileNotFound || error == kErrorPathNotFound || error == kErrorModNotFound;
}

std::wstring Bits(unsigned bits) { return std::to_wstring(bits) + L"-bit"; }

// What to do, for the file and the error met.
std::wstring Advice(const LoadFailure &f) {
    const std::wstring folder = FolderOf(f.path);
    const std::wstring where = folder.empty() ? std::wstring() : L", in " + folder;
    if (f.exists && f.error == kErrorAccessDenied)
        return L"this process may not read " + NameOf(f.path) + L": give it read and execute access";
    switch (f.file) {
        case LoadedFile::kDll:
            if (!f.exists && (Missing(f.error) || f.error == 0))
                return f.named ? L"dllPath names no file: correct it, or leave it empty to load tirvale.dll beside "
                                 L"the program"
                               : L"put tirvale.dll beside the program" + where + L", or give its path in dllPath";
            if (f.error == kErrorBadExeFormat)
                return L"it is not the " + Bits(f.bits) + L" build: a " + Bits(f.bits) + L" program loads the " +
                       Bits(f.bits) + L" tirvale.dll" +
                       (f.bits == 64 ? L" (the 32-bit one belongs in x86\\ as tirvale32.dll)" : L"");
            if (f.error == kErrorModNotFound)
                return L"the file is there, but a DLL it needs is not: use a tirvale.dll built with its run time "
                       L"linked in, as the project's build makes it";
            if (f.error == kErrorProcNotFound)
                return L"it is not a tirvale.dll of this version: use the one built with this program";
            return L"check the file, or give another in dllPath";
        case LoadedFile::kHelper:
        case LoadedFile::kHelperDll: {
            const std::wstring install =
                L"put tirvale-bridge.exe and tirvale32.dll (the 32-bit build of tirvale.dll, renamed) in " +
                (folder.empty() ? std::wstring(L"x86\\ beside tirvale.dll") : folder) +
                (f.named ? L", the folder bridgeFolder names, or correct bridgeFolder"
                         : L" (the 32-bit build's companion install does), or name their folder in bridgeFolder");
            if (!f.exists && (Missing(f.error) || f.error == 0)) return install;
            if (f.error == kErrorBadExeFormat)
                return f.file == LoadedFile::kHelperDll
                           ? std::wstring(L"tirvale32.dll must be the 32-bit build of tirvale.dll")
                           : std::wstring(L"tirvale-bridge.exe must be the 32-bit build of the helper");
            if (f.error == kErrorModNotFound && f.exists)
                return L"the file is there, but a DLL it needs is not: " + install;
            return install;
        }
    }
    return std::wstring();
}

}  // namespace

std::wstring FolderOf(const std::wstring &path) {
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

std::wstring WindowsErrorText(DWORD error, const std::wstring &systemText, const std::wstring &path) {
    std::wstring text = L"Windows error " + std::to_wstring(error);
    const std::wstring meaning = Clean(systemText, NameOf(path));
    if (!meaning.empty()) text += L": " + meaning;
    return text;
}

std::wstring StepFailureText(const std::wstring &what, DWORD error, const std::wstring &systemText) {
    return error ? what + L" (" + WindowsErrorText(error, systemText) + L")" : what;
}

std::wstring LoadFailureText(const LoadFailure &f) {
    std::wstring line = f.action + L" " + f.path;
    if (f.error) line += L" (" + WindowsErrorText(f.error, f.systemText, f.path) + L")";
    if (!f.consequence.empty()) line += L": " + f.consequence;
    const std::wstring advice = Advice(f);
    if (!advice.empty()) line += (f.consequence.empty() ? L": " : L"; ") + advice;
    return line;
}

}  // namespace tirvale
