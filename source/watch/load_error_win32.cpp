// The system's sentence for an error (load_error.h).
#include "load_error.h"

namespace tirvale {

std::wstring SystemErrorText(DWORD error) {
    wchar_t *text = nullptr;
    // IGNORE_INSERTS: a message with %1 would otherwise read arguments that
    // are not there; WindowsErrorText fills it with the file's name.
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    std::wstring message(text && length ? std::wstring(text, length) : std::wstring());
    if (text) LocalFree(text);
    return message;
}

std::wstring DescribeLoadFailure(LoadFailure failure) {
    failure.systemText = SystemErrorText(failure.error);
    const DWORD attributes = GetFileAttributesW(failure.path.c_str());
    failure.exists = attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
    failure.bits = static_cast<unsigned>(sizeof(void *) * 8);
    return LoadFailureText(failure);
}

}  // namespace tirvale
