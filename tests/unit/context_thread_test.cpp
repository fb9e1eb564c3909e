// The application context is built on a thread of its own with an 8 MiB stack while the caller
// waits.
#include <gtest/gtest.h>
#include <pthread.h>

#include <thread>

#include "runtime/context.hpp"
#include "runtime/fatal.hpp"

namespace {

TEST(ContextThread, BuildsOnANamedThreadWithAnEightMebibyteStack) {
    const auto caller = std::this_thread::get_id();
    // The builder writes these locals through references from another thread. They can be read
    // below without a lock because create_context returns only once the build has ended.
    std::thread::id builder;
    std::string name;
    std::size_t stack = 0;
    // Linux limits a thread name to 16 bytes including the final zero, so kContextThreadName can
    // have at most 15 characters before the system refuses it.
    char os_name[16] = {};

    const runtime::AppContext context =
        runtime::create_context([&]() -> std::optional<runtime::AppContext> {
            builder = std::this_thread::get_id();
            name = runtime::thread_name();
            pthread_attr_t attributes;
            // This reads the attributes of the running thread, so it reports the stack the thread
            // really got. It also initialises the attributes object, which is why that is
            // destroyed afterwards.
            pthread_getattr_np(pthread_self(), &attributes);
            pthread_attr_getstacksize(&attributes, &stack);
            pthread_attr_destroy(&attributes);
            pthread_getname_np(pthread_self(), os_name, sizeof os_name);
            runtime::AppContext built;
            // A marker value: finding it in the returned context shows that the builder's own
            // result came back to the caller.
            built.config.identifier = "com.example.test";
            return built;
        });

    EXPECT_NE(builder, caller);
    EXPECT_EQ(name, runtime::kContextThreadName);
    EXPECT_STREQ(os_name, runtime::kContextThreadName);
    // At least, not exactly, since the system may round a stack size up.
    EXPECT_GE(stack, 8U * 1024U * 1024U);
    EXPECT_EQ(context.config.identifier, "com.example.test");
    EXPECT_EQ(runtime::thread_name(), "main") << "the caller keeps its own name";
}

TEST(ContextThreadDeathTest, AFailedBuildEndsTheProcessWith101) {
    // EXPECT_EXIT runs the statement in a child process and matches its error output. The
    // builder's own message comes first; the empty optional then makes create_context add its line
    // and exit with 101.
    EXPECT_EXIT(runtime::create_context([]() -> std::optional<runtime::AppContext> {
                    runtime::report_fatal("could not build");
                    return std::nullopt;
                }),
                ::testing::ExitedWithCode(101),
                "fatal error in thread 'ctx-create' at .*\ncould not build\nthe generated "
                "application context failed "
                "during creation\n");
}

TEST(ContextThreadDeathTest, AContextThatChangesASettingThatIsNotAppliedIsRefused) {
    EXPECT_EXIT(runtime::create_context([]() -> std::optional<runtime::AppContext> {
                    // The builder succeeds here, so the refusal comes from create_context
                    // inspecting the finished context. The message lists the general settings
                    // first and then those of each window, under its label.
                    runtime::AppContext built;
                    built.config.not_applied.tray_icon =
                        runtime::TrayIconConfig{"tray", "icons/tray.png", {}};
                    built.config.not_applied.dev_url = "http://localhost:5173";
                    runtime::WindowEntry main;
                    main.hidden_title = true;
                    main.allow_link_preview = false;
                    built.config.app.windows.push_back(main);
                    runtime::WindowEntry other;
                    // This window adds nothing to the message, which shows that only changed
                    // values are listed and not every window.
                    other.label = "other";  // every key at its default
                    built.config.app.windows.push_back(other);
                    return built;
                }),
                ::testing::ExitedWithCode(101),
                "fatal error in thread 'ctx-create' at .*\nsettings that are accepted but not "
                "applied here must keep "
                "their defaults: tray_icon, dev_url, windows\\[\"main\"\\]\\.hidden_title, "
                "windows\\[\"main\"\\]\\.allow_link_preview\nthe generated application context "
                "failed during "
                "creation\n");
}

}  // namespace
