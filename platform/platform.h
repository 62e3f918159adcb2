// The platform services a run uses, bundled for the code that wires a run.
#pragma once

#include "platform/device_link.h"
#include "platform/file_system.h"
#include "platform/http_client.h"
#include "platform/registry.h"
#include "platform/resources.h"
#include "platform/system.h"
#include "platform/user_interface.h"

namespace pellumbra {

struct Platform {
  UserInterface& ui;
  Resources& resources;
  SystemInfo& system;
  Registry& registry;
  FileSystem& files;
  DeviceLink& deviceLink;
  HttpClient& http;
};

}  // namespace pellumbra
