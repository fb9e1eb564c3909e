/*
 * Holds the settings for creating the environment in one COM object that the loader reads through
 * the options interface. The string getters all go through copy_out, which gives the caller its
 * own copy, while the setters replace the stored member. make_environment_options builds the
 * object and returns it already held by a ComPtr.
 */
#include "platform/win32/webview2_environment_options.hpp"

#include <cwchar>

#include "platform/win32/com_object.hpp"

namespace runtime::win32 {

namespace {

// A copy the caller frees with CoTaskMemFree, as the interface says.
HRESULT copy_out(const std::wstring& text, LPWSTR* out) {
    if (out == nullptr)
        return E_POINTER;
    // The extra character is the terminator: a two-letter text takes 3 characters, which is 6
    // bytes with the two-byte wchar_t of Windows.
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (*out == nullptr)
        return E_OUTOFMEMORY;
    std::wmemcpy(*out, text.c_str(), text.size() + 1);
    return S_OK;
}

class EnvironmentOptions final : public ComObject<ICoreWebView2EnvironmentOptions> {
public:
    EnvironmentOptions(std::wstring arguments, std::wstring target)
        : arguments_(std::move(arguments)), target_(std::move(target)) {}

    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
        return copy_out(arguments_, value);
    }
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
        // Null is stored as empty text, because a std::wstring must not be assigned a null
        // pointer. The getter then returns an allocated empty string, not null.
        arguments_ = value != nullptr ? value : L"";
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override {
        return copy_out(language_, value);
    }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override {
        language_ = value != nullptr ? value : L"";
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
        return copy_out(target_, value);
    }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
        target_ = value != nullptr ? value : L"";
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
        if (allow == nullptr)
            return E_POINTER;
        *allow = single_sign_on_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override {
        single_sign_on_ = allow;
        return S_OK;
    }

private:
    // Private, so that outside code can neither delete the object nor place it on the stack; its
    // life is governed by the reference count.
    ~EnvironmentOptions() = default;

    std::wstring arguments_;
    std::wstring target_;
    // The constructor leaves this empty, so get_Language answers with an empty string until
    // put_Language is called.
    std::wstring language_;
    BOOL single_sign_on_ = FALSE;
};

}  // namespace

ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options(std::wstring browser_arguments,
                                                                 std::wstring target_version) {
    return ComPtr<ICoreWebView2EnvironmentOptions>::adopt(
        new EnvironmentOptions(std::move(browser_arguments), std::move(target_version)));
}

}  // namespace runtime::win32
