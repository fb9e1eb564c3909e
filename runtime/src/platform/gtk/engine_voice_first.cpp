#include "platform/gtk/engine_voice_first.hpp"

#include <dlfcn.h>
#include <glib.h>
#include <link.h>

#include <string>

#include "platform/gtk/own_environment.hpp"

namespace runtime::gtk {

void put_engine_voice_first_in_engine_processes() {
#ifdef ZEMTORA_ENGINE_VOICE
    // Where this process has it, the engine's processes will too.
    void* voice = dlopen(ZEMTORA_ENGINE_VOICE, RTLD_LAZY | RTLD_NOLOAD);
    if (voice == nullptr)
        return;
    link_map* loaded = nullptr;
    std::string path;
    if (dlinfo(voice, RTLD_DI_LINKMAP, &loaded) == 0 && loaded != nullptr &&
        loaded->l_name != nullptr)
        path = loaded->l_name;
    dlclose(voice);
    // The loader splits its list at spaces and colons and takes a path as it stands.
    if (!path.starts_with('/') || path.find_first_of(" :") != std::string::npos)
        return;
    const char* users = g_getenv("LD_PRELOAD");
    const std::string list = users != nullptr && *users != '\0' ? path + " " + users : path;
    set_for_this_program("LD_PRELOAD", list.c_str());
#endif
}

}  // namespace runtime::gtk
