// What the core plugins of one application share: the resource table and the events.
#pragma once

#include "plugins/core/event_hub.hpp"
#include "plugins/core/resource_table.hpp"

namespace runtime::plugins {

struct CoreState {
    ResourceTable resources;
    EventHub events;
};

}  // namespace runtime::plugins
