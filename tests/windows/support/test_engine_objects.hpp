// The objects both test engines hand the program: a web-resource request, its event arguments and
// the response the program gives, a web message's arguments, a navigation's start and end, a
// process's failure, and the web view's interface levels. Each holds what the engine put in and
// what the program answered; the engine records or forwards it. Include after <WebView2.h>, with
// CINTERFACE defined.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/test_com_object.hpp"

namespace test_engine {

// Each object's interface, as `unexpected_call` names it.
enum Kind {
    // Values run from 0 in this order and index the name table in kind_name, so a kind inserted
    // here needs its name at the same place there. The value also becomes the Kind template
    // argument of base_vtable, which builds it into each unfilled slot.
    kEnvironment,
    kController,
    kWebView,
    kSettings,
    kMessageArgs,
    kRequestArgs,
    kRequest,
    kResponse,
    kProcessFailedArgs,
    kNavigationArgs,
    kCompletedArgs,
    kCertificateArgs,
    // Must stay the last enumerator: kind_name uses it as the upper bound of its table.
    kNewWindowArgs,
};

// Takes an int because unexpected_call receives the kind as one. For example, 3 gives "settings",
// while -1 and 13 fall outside the table and give "unknown".
inline const char* kind_name(int kind) {
    static const char* const names[] = {"environment",
                                        "controller",
                                        "webview",
                                        "settings",
                                        "message_args",
                                        "request_args",
                                        "request",
                                        "response",
                                        "process_failed_args",
                                        "navigation_args",
                                        "navigation_completed_args",
                                        "certificate_args",
                                        "new_window_args"};
    return kind >= 0 && kind <= kNewWindowArgs ? names[kind] : "unknown";
}

// Whether the engine takes a call made on this thread; the program's answers (a response, a
// cancelled navigation) go through it. Each engine defines it.
bool call_allowed_here();

// Whether `iid` is one of the web view's levels, ICoreWebView2 up to ICoreWebView2_<highest>.
inline bool offers_webview_level(REFIID iid, int highest) {
    // Entry n - 1 is level n, and the first entry is the interface without a number. The loop
    // below depends on this order.
    static const IID* const levels[] = {
        &__uuidof(ICoreWebView2),    &__uuidof(ICoreWebView2_2),  &__uuidof(ICoreWebView2_3),
        &__uuidof(ICoreWebView2_4),  &__uuidof(ICoreWebView2_5),  &__uuidof(ICoreWebView2_6),
        &__uuidof(ICoreWebView2_7),  &__uuidof(ICoreWebView2_8),  &__uuidof(ICoreWebView2_9),
        &__uuidof(ICoreWebView2_10), &__uuidof(ICoreWebView2_11), &__uuidof(ICoreWebView2_12),
        &__uuidof(ICoreWebView2_13), &__uuidof(ICoreWebView2_14), &__uuidof(ICoreWebView2_15),
        &__uuidof(ICoreWebView2_16), &__uuidof(ICoreWebView2_17), &__uuidof(ICoreWebView2_18),
        &__uuidof(ICoreWebView2_19), &__uuidof(ICoreWebView2_20), &__uuidof(ICoreWebView2_21),
        &__uuidof(ICoreWebView2_22)};
    // With highest = 3, entries 0 to 2 are compared, so a query for ICoreWebView2_4 is refused as
    // it would be by an older runtime. The cap at 22 keeps a larger highest inside the table, and
    // a highest of 0 offers no level.
    for (int level = 1; level <= highest && level <= 22; ++level) {
        if (IsEqualIID(iid, *levels[level - 1]))
            return true;
    }
    return false;
}

// A web message from the top document.
struct MessageArgs : ICoreWebView2WebMessageReceivedEventArgs {
    using Interface = ICoreWebView2WebMessageReceivedEventArgs;
    // Starts at 1, so whoever creates the object owns one reference and must give it up through
    // release, which deletes the object when the count reaches 0. It has to be allocated with new
    // for that reason.
    std::atomic<ULONG> references{1};
    std::string source;
    std::optional<std::string> text;  // a string the page posted; nothing for any other value
    std::string json_text;
    // Called by query, which accepts IID_IUnknown itself, so only the object's own interface is
    // named here.
    static bool offers(REFIID iid) {
        return IsEqualIID(iid, __uuidof(ICoreWebView2WebMessageReceivedEventArgs));
    }
    MessageArgs(std::string from, std::optional<std::string> string, std::string as_json)
        : source(std::move(from)), text(std::move(string)), json_text(std::move(as_json)) {
        // Built once, when the first object is constructed, and shared by all later ones. Being
        // static, it outlives the constructor that stores its address. The lambdas capture
        // nothing, which lets them convert to plain function pointers, so they reach their object
        // only through the interface pointer passed in.
        static const ICoreWebView2WebMessageReceivedEventArgsVtbl vtable = [] {
            auto table = base_vtable<MessageArgs, ICoreWebView2WebMessageReceivedEventArgsVtbl,
                                     kMessageArgs>();
            // copy_out allocates with CoTaskMemAlloc, so the caller owns the string and frees it
            // with CoTaskMemFree. The same holds for the other string getters here.
            table.get_Source = [](Interface* args, LPWSTR* out) -> HRESULT {
                *out = copy_out(self<MessageArgs>(args)->source);
                return S_OK;
            };
            // The page posted something other than a string: it cannot be read as one.
            table.TryGetWebMessageAsString = [](Interface* args, LPWSTR* out) -> HRESULT {
                // The optional separates no string from an empty one: a posted "" gives an
                // allocated empty string and S_OK, while a posted number gives null and
                // E_INVALIDARG.
                const auto& posted = self<MessageArgs>(args)->text;
                *out = posted ? copy_out(*posted) : nullptr;
                return posted ? S_OK : E_INVALIDARG;
            };
            table.get_WebMessageAsJson = [](Interface* args, LPWSTR* out) -> HRESULT {
                *out = copy_out(self<MessageArgs>(args)->json_text);
                return S_OK;
            };
            return table;
        }();
        // The table is const but the C struct's lpVtbl points to a non-const one, hence the cast.
        // Nothing may write through this pointer, since every object of the type shares the table.
        lpVtbl = const_cast<ICoreWebView2WebMessageReceivedEventArgsVtbl*>(&vtable);
    }
};

// The program's answer to a request, made by the environment's CreateWebResourceResponse.
struct Response : ICoreWebView2WebResourceResponse {
    using Interface = ICoreWebView2WebResourceResponse;
    std::atomic<ULONG> references{1};
    int status = 0;
    std::string reason;
    std::string headers;
    IStream* content = nullptr;  // held
    static bool offers(REFIID iid) {
        return IsEqualIID(iid, __uuidof(ICoreWebView2WebResourceResponse));
    }
    // Takes its own reference to the stream, so the caller keeps and still releases the one it
    // had. A null body is allowed and reads back as empty.
    Response(IStream* body, int code, std::string phrase, std::string lines)
        : status(code), reason(std::move(phrase)), headers(std::move(lines)), content(body) {
        if (content != nullptr)
            content->lpVtbl->AddRef(content);
        // Only the status can be read through the interface. The engine takes the reason, headers
        // and content straight from the fields, and any other getter ends in unexpected_call.
        static const ICoreWebView2WebResourceResponseVtbl vtable = [] {
            auto table = base_vtable<Response, ICoreWebView2WebResourceResponseVtbl, kResponse>();
            table.get_StatusCode = [](Interface* response, int* out) -> HRESULT {
                *out = self<Response>(response)->status;
                return S_OK;
            };
            return table;
        }();
        lpVtbl = const_cast<ICoreWebView2WebResourceResponseVtbl*>(&vtable);
    }
    // The interface struct has no virtual destructor. This one runs because release deletes the
    // object as a Response, not through the interface type.
    ~Response() {
        if (content != nullptr)
            content->lpVtbl->Release(content);
    }
    // A copy would hold the same stream pointer without a reference of its own, and the two
    // destructors would release it twice.
    Response(const Response&) = delete;
    Response& operator=(const Response&) = delete;

    // The body as the engine reads it: from the stream's current position to its end.
    [[nodiscard]] std::vector<unsigned char> body() const {
        std::vector<unsigned char> out;
        if (content == nullptr)
            return out;
        unsigned char buffer[16384];
        ULONG read = 0;
        // Read reports success even at the end of the stream, so a count of 0 is what stops the
        // loop. A 40000-byte body arrives as 16384, 16384 and 7232 bytes, then 0. A failed read
        // also stops it, keeping the bytes already gathered. The stream is not rewound, so a
        // second call finds it at its end and returns nothing.
        while (SUCCEEDED(content->lpVtbl->Read(content, buffer, sizeof buffer, &read)) && read > 0)
            out.insert(out.end(), buffer, buffer + read);
        return out;
    }
};

// The address and method of one request, fixed at construction. Only these two can be read: asking
// for the content or headers goes to unexpected_call.
struct Request : ICoreWebView2WebResourceRequest {
    using Interface = ICoreWebView2WebResourceRequest;
    std::atomic<ULONG> references{1};
    std::string uri;
    std::string method;
    static bool offers(REFIID iid) {
        return IsEqualIID(iid, __uuidof(ICoreWebView2WebResourceRequest));
    }
    Request(std::string address, std::string verb)
        : uri(std::move(address)), method(std::move(verb)) {
        static const ICoreWebView2WebResourceRequestVtbl vtable = [] {
            auto table = base_vtable<Request, ICoreWebView2WebResourceRequestVtbl, kRequest>();
            table.get_Uri = [](Interface* request, LPWSTR* out) -> HRESULT {
                *out = copy_out(self<Request>(request)->uri);
                return S_OK;
            };
            table.get_Method = [](Interface* request, LPWSTR* out) -> HRESULT {
                *out = copy_out(self<Request>(request)->method);
                return S_OK;
            };
            return table;
        }();
        lpVtbl = const_cast<ICoreWebView2WebResourceRequestVtbl*>(&vtable);
    }
};

// A request the filters took, of the kind `context` names (a document unless given);
// `response` is what the program answered (null: none).
struct RequestArgs : ICoreWebView2WebResourceRequestedEventArgs {
    using Interface = ICoreWebView2WebResourceRequestedEventArgs;
    std::atomic<ULONG> references{1};
    // Owned through the reference it was created with, which the destructor gives up. A program
    // that took its own reference can keep the request after these arguments are gone.
    Request* request;
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context;
    // Holds a reference while set. answer() casts it to Response unchecked, so only objects of
    // that type may be stored here.
    ICoreWebView2WebResourceResponse* response = nullptr;
    static bool offers(REFIID iid) {
        return IsEqualIID(iid, __uuidof(ICoreWebView2WebResourceRequestedEventArgs));
    }
    RequestArgs(std::string address, std::string method,
                COREWEBVIEW2_WEB_RESOURCE_CONTEXT kind = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT)
        : request(new Request(std::move(address), std::move(method))), context(kind) {
        static const ICoreWebView2WebResourceRequestedEventArgsVtbl vtable = [] {
            auto table = base_vtable<RequestArgs, ICoreWebView2WebResourceRequestedEventArgsVtbl,
                                     kRequestArgs>();
            table.get_Request = [](Interface* args, ICoreWebView2WebResourceRequest** out) {
                Request* held = self<RequestArgs>(args)->request;
                // The caller receives a reference of its own to release. Without this, its Release
                // would use up the one the destructor gives back later.
                add_ref<Request>(held);
                *out = held;
                return S_OK;
            };
            table.put_Response = [](Interface* args, ICoreWebView2WebResourceResponse* given) {
                // Checked before anything changes, so a refused call leaves the earlier answer and
                // all reference counts as they were.
                if (!call_allowed_here())
                    return RPC_E_WRONG_THREAD;
                auto* owner = self<RequestArgs>(args);
                // The new response is referenced before the old one is released because they may
                // be the same object. If it were set twice with a count of 1, releasing first
                // would delete it. Passing null just drops the earlier answer.
                if (given != nullptr)
                    given->lpVtbl->AddRef(given);
                if (owner->response != nullptr)
                    owner->response->lpVtbl->Release(owner->response);
                owner->response = given;
                return S_OK;
            };
            table.get_ResourceContext = [](Interface* args,
                                           COREWEBVIEW2_WEB_RESOURCE_CONTEXT* out) {
                *out = self<RequestArgs>(args)->context;
                return S_OK;
            };
            return table;
        }();
        lpVtbl = const_cast<ICoreWebView2WebResourceRequestedEventArgsVtbl*>(&vtable);
    }
    ~RequestArgs() {
        release<Request>(request);
        if (response != nullptr)
            response->lpVtbl->Release(response);
    }
    RequestArgs(const RequestArgs&) = delete;
    RequestArgs& operator=(const RequestArgs&) = delete;

    // The program's answer, or null.
    [[nodiscard]] Response* answer() const { return static_cast<Response*>(response); }
};

// Tells the program which kind of process failed. Only the base interface is offered, so a query
// for a later version of it gets E_NOINTERFACE and a null pointer.
struct ProcessFailedArgs : ICoreWebView2ProcessFailedEventArgs {
    using Interface = ICoreWebView2ProcessFailedEventArgs;
    std::atomic<ULONG> references{1};
    COREWEBVIEW2_PROCESS_FAILED_KIND kind;
    static bool offers(REFIID iid) {
        return IsEqualIID(iid, __uuidof(ICoreWebView2ProcessFailedEventArgs));
    }
    explicit ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND failed) : kind(failed) {
        static const ICoreWebView2ProcessFailedEventArgsVtbl vtable = [] {
            auto table = base_vtable<ProcessFailedArgs, ICoreWebView2ProcessFailedEventArgsVtbl,
                                     kProcessFailedArgs>();
            table.get_ProcessFailedKind = [](Interface* args,
                                             COREWEBVIEW2_PROCESS_FAILED_KIND* out) {
                *out = self<ProcessFailedArgs>(args)->kind;
                return S_OK;
            };
            return table;
        }();
        lpVtbl = const_cast<ICoreWebView2ProcessFailedEventArgsVtbl*>(&vtable);
    }
};

// A navigation as it starts; `cancel` is the program's answer.
struct NavigationArgs : ICoreWebView2NavigationStartingEventArgs {
    using Interface = ICoreWebView2NavigationStartingEventArgs;
    std::atomic<ULONG> references{1};
    std::string uri;
    bool redirected;
    // The engine passes the same number to the CompletedArgs of this navigation, which is how a
    // program can match an end to its start.
    UINT64 id;
    // Stays false unless put_Cancel is accepted, so a program that does not answer has not
    // cancelled.
    bool cancel = false;
    static bool offers(REFIID iid) {
        return IsEqualIID(iid, __uuidof(ICoreWebView2NavigationStartingEventArgs));
    }
    NavigationArgs(std::string address, bool redirect, UINT64 navigation)
        : uri(std::move(address)), redirected(redirect), id(navigation) {
        static const ICoreWebView2NavigationStartingEventArgsVtbl vtable = [] {
            auto table = base_vtable<NavigationArgs, ICoreWebView2NavigationStartingEventArgsVtbl,
                                     kNavigationArgs>();
            table.get_Uri = [](Interface* args, LPWSTR* out) -> HRESULT {
                *out = copy_out(self<NavigationArgs>(args)->uri);
                return S_OK;
            };
            table.get_IsRedirected = [](Interface* args, BOOL* out) -> HRESULT {
                *out = self<NavigationArgs>(args)->redirected ? TRUE : FALSE;
                return S_OK;
            };
            table.get_NavigationId = [](Interface* args, UINT64* out) -> HRESULT {
                *out = self<NavigationArgs>(args)->id;
                return S_OK;
            };
            // Fixed answer: no navigation is reported as started by the user.
            table.get_IsUserInitiated = [](Interface*, BOOL* out) -> HRESULT {
                *out = FALSE;
                return S_OK;
            };
            table.put_Cancel = [](Interface* args, BOOL value) -> HRESULT {
                if (!call_allowed_here())
                    return RPC_E_WRONG_THREAD;
                // Any nonzero BOOL counts as true, so a value of 2 is stored as true and
                // get_Cancel returns it as TRUE. The last accepted call wins, so a later handler
                // can undo an earlier one's cancellation.
                self<NavigationArgs>(args)->cancel = value != FALSE;
                return S_OK;
            };
            table.get_Cancel = [](Interface* args, BOOL* out) -> HRESULT {
                *out = self<NavigationArgs>(args)->cancel ? TRUE : FALSE;
                return S_OK;
            };
            return table;
        }();
        lpVtbl = const_cast<ICoreWebView2NavigationStartingEventArgsVtbl*>(&vtable);
    }
};

// A top-level load's end: which navigation it ends, whether it succeeded and, if not, why.
struct CompletedArgs : ICoreWebView2NavigationCompletedEventArgs {
    using Interface = ICoreWebView2NavigationCompletedEventArgs;
    std::atomic<ULONG> references{1};
    bool success;
    // Stored as given and not checked against success, so the engine has to pass a pair that
    // agrees.
    COREWEBVIEW2_WEB_ERROR_STATUS status;
    UINT64 id;
    static bool offers(REFIID iid) {
        return IsEqualIID(iid, __uuidof(ICoreWebView2NavigationCompletedEventArgs));
    }
    CompletedArgs(bool succeeded, COREWEBVIEW2_WEB_ERROR_STATUS error, UINT64 navigation)
        : success(succeeded), status(error), id(navigation) {
        static const ICoreWebView2NavigationCompletedEventArgsVtbl vtable = [] {
            auto table = base_vtable<CompletedArgs, ICoreWebView2NavigationCompletedEventArgsVtbl,
                                     kCompletedArgs>();
            table.get_IsSuccess = [](Interface* args, BOOL* out) -> HRESULT {
                *out = self<CompletedArgs>(args)->success ? TRUE : FALSE;
                return S_OK;
            };
            table.get_NavigationId = [](Interface* args, UINT64* out) -> HRESULT {
                *out = self<CompletedArgs>(args)->id;
                return S_OK;
            };
            table.get_WebErrorStatus = [](Interface* args,
                                          COREWEBVIEW2_WEB_ERROR_STATUS* out) -> HRESULT {
                *out = self<CompletedArgs>(args)->status;
                return S_OK;
            };
            return table;
        }();
        lpVtbl = const_cast<ICoreWebView2NavigationCompletedEventArgsVtbl*>(&vtable);
    }
};

}  // namespace test_engine
