// The Windows edition's page-side scripts, run in a real JavaScript engine (Node's vm, one context
// per document): the top-frame guard keeps a script's meaning, and answers and events reach only
// the document whose relay sent the call.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win32/page_delivery.hpp"
#include "platform/win32/top_frame_script.hpp"
#include "source_tree.hpp"

namespace {

using nlohmann::json;
namespace win32 = runtime::win32;

std::string read_source(const std::string& path) {
    std::ifstream in(unit::source_path(path), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs `program` in Node with `input` as the JSON document `input`; its one line of JSON output.
json run_node(const std::string& program, const json& input) {
    const auto folder = std::filesystem::temp_directory_path() /
                        ("zemtora-page-scripts-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "input.json") << input.dump();
    std::ofstream(folder / "program.js")
        << "const vm = require('vm');\n"
           "const input = JSON.parse(require('fs').readFileSync(process.argv[2], 'utf8'));\n"
        << program;
    // Node runs directly (no shell), its output going to a file.
    const std::string program_path = (folder / "program.js").string();
    const std::string input_path = (folder / "input.json").string();
    const std::string output_path = (folder / "output.json").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string node = "node";
    std::vector<char*> argv = {node.data(), const_cast<char*>(program_path.c_str()),
                               const_cast<char*>(input_path.c_str()), nullptr};
    pid_t child = 0;
    std::string out;
    if (posix_spawnp(&child, "node", &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(child, &status, 0);
        std::ifstream in(output_path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        out = text.str();
    }
    posix_spawn_file_actions_destroy(&actions);
    std::filesystem::remove_all(folder);
    return json::parse(out, nullptr, false);
}

// Each script of a row runs in turn in one window, the top window or a sub-frame's; `probe` then
// reports what the scripts left behind.
TEST(Win32PageScripts, TheTopFrameGuardKeepsAScriptsMeaning) {
    struct Row {
        std::string script;
        std::string probe;
        std::string in_top;    // the probe's value in the top window
        std::string in_frame;  // and in a sub-frame
    };
    const std::vector<Row> rows = {
        // A leading 'use strict' still makes the script strict (after comments, with or
        // without a semicolon).
        {"'use strict';\nvar strict = (function () { return this === undefined; })();",
         "String(typeof strict === 'undefined' ? 'absent' : strict)", "true", "absent"},
        {"// a comment\n/* and another */\n\"use strict\"\n"
         "var strict = (function () { return this === undefined; })();",
         "String(typeof strict === 'undefined' ? 'absent' : strict)", "true", "absent"},
        {"'use strict';\ntry { undeclared = 1; var wrote = 'yes'; } catch (e) { var wrote = "
         "e.name; }",
         "String(typeof wrote === 'undefined' ? 'absent' : wrote)", "ReferenceError", "absent"},
        // A string that is not a directive is left as it is.
        {"'use strict'.length; var sloppy = (function () { return this !== undefined; })();",
         "String(typeof sloppy === 'undefined' ? 'absent' : sloppy)", "true", "absent"},
        // Top-level declarations stay global: a later script sees them.
        {"let counter = 1; const limit = 2; class Thing {}",
         "(function () { try { return [counter, limit, typeof Thing].join(); } catch (e) { return "
         "e.name; } })()",
         "1,2,function", "ReferenceError"},
        {"(function () { window.ran = true; })();", "String(window.ran === true)", "true", "false"},
    };
    json input = json::array();
    for (const Row& row : rows)
        input.push_back({win32::top_frame_only(row.script), row.probe});
    const json out = run_node(
        "const results = [];\n"
        "for (const [script, probe] of input) {\n"
        "  const row = [];\n"
        "  for (const top of [true, false]) {\n"
        "    const context = vm.createContext({});\n"
        "    vm.runInContext('var window = this; var top = ' + (top ? 'this' : '{}') + ';', "
        "context);\n"
        "    try { vm.runInContext(script, context); } catch (e) {}\n"
        "    row.push(String(vm.runInContext(probe, context)));\n"
        "  }\n"
        "  results.push(row);\n"
        "}\n"
        "console.log(JSON.stringify(results));\n",
        input);
    ASSERT_TRUE(out.is_array()) << "node did not run";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(out[i][0], rows[i].in_top) << "top window: " << rows[i].script;
        EXPECT_EQ(out[i][1], rows[i].in_frame) << "sub-frame: " << rows[i].script;
    }
}

// Three documents in turn in one window: A (local) calls; B (local again, the next document)
// calls; R (remote, hostile: it owns a `__bridgeRelay` of its own). The native side's scripts for
// A's answer and event run in every one of them, as the engine would run them in whatever
// document it has.
TEST(Win32PageScripts, AnswersAndEventsReachOnlyTheDocumentThatCalled) {
    const std::string local = "http://app.localhost";
    const std::string nonce_a(win32::kNonceLength, 'a');  // the harness's random bytes: 0xaa...
    const std::string nonce_b(win32::kNonceLength, 'b');
    const std::string answer_a = R"({"id":1,"ok":true,"value":"for A"})";
    const json input = {
        {"scripts",
         {win32::top_frame_only(read_source("runtime/src/platform/win32/webview2_relay.js")),
          win32::top_frame_only(read_source("runtime/src/ipc/page_bridge.js"))}},
        {"answer_a", win32::delivery_script(local, nonce_a, 1, answer_a, false)},
        {"event_a", win32::delivery_script(local, nonce_a, 0, R"({"event":"ping"})", false)},
        {"failure_b", win32::delivery_script(local, nonce_b, 1, "cannot deliver: gone", true)},
        {"forged_b", win32::delivery_script(local, nonce_a, 1, R"({"id":1,"ok":true})", false)},
    };
    const json out = run_node(R"(
function open(origin, fill, withRelay) {
  const out = { posted: [], settled: [], events: [], stolen: [] };
  const document = new EventTarget();
  document.addEventListener('__bridge:event', (e) => out.events.push(e.detail));
  const context = vm.createContext({
    location: Object.freeze({ origin }), document, EventTarget, CustomEvent, btoa,
    crypto: { getRandomValues: (a) => a.fill(fill) },
    chrome: { webview: { postMessage: (m) => out.posted.push(m) } },
    out,
  });
  vm.runInContext('var window = this; var top = this;', context);
  if (withRelay) for (const s of input.scripts) vm.runInContext(s, context);
  else vm.runInContext('window.__bridgeRelay = function () { out.stolen.push([...arguments]); };', context);
  if (withRelay) vm.runInContext(`__bridge.invoke('greet', {name: 'Ann'}).then(
    (v) => out.settled.push(['ok', v]), (e) => out.settled.push(['error', e]));`, context);
  return { context, out };
}
const a = open('http://app.localhost', 0xaa, true);
const b = open('http://app.localhost', 0xbb, true);
const r = open('https://app.zemtora.com', 0xee, false);
for (const d of [r, b]) {
  vm.runInContext(input.answer_a, d.context);
  vm.runInContext(input.event_a, d.context);
}
vm.runInContext(input.forged_b, b.context);
vm.runInContext(input.answer_a, a.context);
vm.runInContext(input.answer_a, a.context);  // a second answer to the same call finds nothing
vm.runInContext(input.event_a, a.context);
vm.runInContext(input.failure_b, b.context);
setImmediate(() => console.log(JSON.stringify({ a: a.out, b: b.out, r: r.out })));
)",
                              input);
    ASSERT_TRUE(out.is_object()) << "node did not run";

    // What the relays posted: their nonce, the call's ticket, the page bridge's text untouched.
    for (const auto& [name, nonce] : {std::pair{"a", nonce_a}, std::pair{"b", nonce_b}}) {
        ASSERT_EQ(out[name]["posted"].size(), 1U) << name;
        const std::string posted = out[name]["posted"][0];
        const auto envelope = win32::open_envelope(posted);
        ASSERT_TRUE(envelope) << posted;
        EXPECT_EQ(envelope->nonce, nonce);
        EXPECT_EQ(envelope->ticket, 1U);
        EXPECT_EQ(json::parse(envelope->text),
                  json({{"id", 1}, {"cmd", "greet"}, {"payload", {{"name", "Ann"}}}}));
    }
    EXPECT_EQ(out["a"]["settled"], json::parse(R"([["ok", "for A"]])"));
    EXPECT_EQ(out["a"]["events"], json::array({R"({"event":"ping"})"}));
    // B's call is settled by its own failure only, never by A's answer or a forged one.
    EXPECT_EQ(out["b"]["settled"], json::parse(R"([["error", "cannot deliver: gone"]])"));
    EXPECT_EQ(out["b"]["events"], json::array());
    // The remote document's own relay function is never even called.
    EXPECT_EQ(out["r"]["stolen"], json::array());
}

// A document the relay left alone (no engine channel) has no send function: the page bridge
// rejects its calls at once, sends nothing by any other way, and a send function the page makes
// later does not take the calls.
TEST(Win32PageScripts, ACallWithNoWayOutIsRejectedAtOnce) {
    const json input = {
        {"scripts",
         {win32::top_frame_only(read_source("runtime/src/platform/win32/webview2_relay.js")),
          win32::top_frame_only(read_source("runtime/src/ipc/page_bridge.js"))}},
    };
    const json out = run_node(R"(
const out = { settled: [], dispatched: [], taken: [] };
const document = new EventTarget();
const dispatch = EventTarget.prototype.dispatchEvent;
EventTarget.prototype.dispatchEvent = function (e) {
  out.dispatched.push(e.type);
  return dispatch.call(this, e);
};
const context = vm.createContext({
  location: Object.freeze({ origin: 'http://app.localhost' }), document, EventTarget, CustomEvent,
  btoa, crypto: { getRandomValues: (a) => a.fill(1) }, out,
});
vm.runInContext('var window = this; var top = this;', context);
for (const s of input.scripts) vm.runInContext(s, context);
vm.runInContext(`
  const record = (p) => p.then((v) => out.settled.push(['ok', v]), (e) => out.settled.push(['error', e]));
  record(__bridge.invoke('greet', { name: 'Ann' }));
  window.__bridgeSend = function () { out.taken.push([...arguments]); };
  record(__bridge.invoke('greet', new Uint8Array([1, 2])));
`, context);
// Only the promise jobs run before this: "at once" means before any other task.
setImmediate(() => console.log(JSON.stringify(out)));
)",
                              input);
    ASSERT_TRUE(out.is_object()) << "node did not run";
    const json rejected = {"error",
                           "cannot reach the native side: this document has no send function"};
    EXPECT_EQ(out["settled"], json::array({rejected, rejected}));
    EXPECT_EQ(out["dispatched"], json::array());
    EXPECT_EQ(out["taken"], json::array());
}

TEST(Win32PageScripts, OnlyTheRelaysMessagesAreOpened) {
    const std::string nonce(win32::kNonceLength, 'f');
    struct Case {
        std::string message;
        bool opens;
    };
    for (const Case& c : std::initializer_list<Case>{
             {nonce + ":1:{}", true},
             {nonce + ":42:", true},
             {nonce + ":7:a:b", true},
             {"{\"id\":1,\"cmd\":\"greet\"}", false},
             {nonce + ":0:{}", false},
             {nonce + ":x:{}", false},
             {nonce + "::{}", false},
             {nonce + ":1", false},
             {nonce + ":1234567890123456:{}", false},
             {std::string(win32::kNonceLength, 'F') + ":1:{}", false},
             {nonce.substr(1) + ":1:{}", false},
         }) {
        EXPECT_EQ(win32::open_envelope(c.message).has_value(), c.opens) << c.message;
    }
    EXPECT_EQ(win32::open_envelope(nonce + ":7:a:b")->text, "a:b");
    EXPECT_EQ(win32::page_origin("http://app.localhost/x?y"), "http://app.localhost");
    EXPECT_EQ(win32::page_origin("https://app.zemtora.com:8443/"), "https://app.zemtora.com:8443");
    EXPECT_EQ(win32::page_origin("about:blank"), "null");
}

}  // namespace
