/*
 * Keeps a DeviceHandle's parameters and opens its device. setParam and getParam read and write the
 * handle's fields under its mutex. openDevice copies the port, script and notification level under
 * that mutex, then builds the device outside it: an optional event, notifications that signal the
 * event, and a status listener that feeds the notifications. It then opens either a link session
 * to the printer process named by TALMER_PRINTER or an embedded engine and its session.
 */
#include "libtalmer/device_handle.h"

#include "libtalmer/link_session.h"
#include "model/status_codes.h"

#include <cstring>

namespace talmer {
namespace {

// Stops at the first NUL or after kTextParamSize - 1 bytes, whichever comes first, so a value with
// no terminator inside the buffer is cut short rather than read past.
std::string textParam(const void *value) {
  const char *text = static_cast<const char *>(value);
  return std::string(text, strnlen(text, kTextParamSize - 1));
}

} // namespace

// close() runs before the event is destroyed, because the notifications' callback signals that
// event until they are stopped.
OpenDevice::~OpenDevice() {
  close();
  if (event != nullptr) platform::destroyEvent(event);
}

// Each member may be null: a link device has no engine, and a failed opening may lack a session.
void OpenDevice::close() {
  if (session) session->close();
  if (notifications) notifications->stop();
  if (engine) engine->stop();
}

bool isTextParam(std::uint32_t id) {
  return id == FPD_PARAM_COM_SETTINGS || id == FPD_PARAM_USB_SERIAL ||
         id == FPD_PARAM_MODEM_INIT || id == FPD_PARAM_MODEM_DIAL;
}

std::int32_t setParam(HandleState &h, std::uint32_t id, const void *value) {
  std::lock_guard<std::mutex> lock(h.mutex);
  switch (id) {
  case FPD_PARAM_COM_SETTINGS:
    h.comSettings = textParam(value);
    break;
  case FPD_PARAM_USB_SERIAL:
    h.usbSerial = textParam(value);
    break;
  case FPD_PARAM_MODEM_INIT:
    h.modemInit = textParam(value);
    break;
  case FPD_PARAM_MODEM_DIAL:
    h.modemDial = textParam(value);
    break;
  case FPD_PARAM_2000A: {
    std::int32_t level;
    // memcpy reads the value whatever its alignment.
    std::memcpy(&level, value, sizeof level);
    h.notifyLevel = level;
    // An open device also gets the new level at once, without being reopened.
    if (h.device) h.device->notifications->setLevel(level);
    break;
  }
  case FPD_PARAM_2000B: {
    const std::uint8_t flag = *static_cast<const std::uint8_t *>(value);
    // Only 0 or 1 is accepted; 2 returns kInvalidArgument and leaves modemFlag as it was.
    if (flag > 1) return kInvalidArgument;
    h.modemFlag = flag;
    break;
  }
  default:
    return kInvalidArgument;
  }
  return kOk;
}

std::int32_t getParam(HandleState &h, std::uint32_t id, std::string *text,
                      std::int32_t *number) {
  // This is a unique_lock rather than a lock_guard, so the USB listing below can release it before
  // asking the printer.
  std::unique_lock<std::mutex> lock(h.mutex);
  switch (id) {
  case FPD_PARAM_COM_SETTINGS:
    *text = h.comSettings;
    return kOk;
  case FPD_PARAM_USB_SERIAL:
    *text = h.usbSerial;
    return kOk;
  case FPD_PARAM_MODEM_INIT:
    *text = h.modemInit;
    return kOk;
  case FPD_PARAM_MODEM_DIAL:
    *text = h.modemDial;
    return kOk;
  case FPD_PARAM_USB_DEVICES:
    // The script's failure code comes first, then the script's listing, then the printer process,
    // and last the engine's default serials.
    if (h.script->usbDevicesFail) return *h.script->usbDevicesFail;
    if (h.script->usbDevices) {
      *text = *h.script->usbDevices;
      return kOk;
    }
    // The printer that an opening would reach now.
    if (std::string address = readEnvironment().printerAddress; !address.empty()) {
      // Asking the printer takes its time: without the lock, which every
      // call takes.
      lock.unlock();
      return listLinkDevices(address, text);
    }
    *text = EngineConfig().usbSerials;
    return kOk;
  case FPD_PARAM_2000A:
    *number = h.notifyLevel.value_or(1);
    return kOk;
  case FPD_PARAM_2000B:
    *number = h.modemFlag;
    return kOk;
  default:
    return kInvalidArgument;
  }
}

DevicePtr openDevice(HandleState &h, std::int32_t *error) {
  PortSettings port;
  // The paper, the fiscal memory and the printer process as the environment
  // names them now, so that each opening may have its own.
  const Environment environment = readEnvironment();
  std::shared_ptr<const Script> script;
  std::string scriptText;
  std::int32_t level;
  {
    std::lock_guard<std::mutex> lock(h.mutex);
    // The settings are copied here, so the lock is not held while an engine starts or a connection
    // is made.
    port = {h.type, h.comSettings, h.usbSerial};
    script = h.script;
    scriptText = h.scriptText;
    level = h.notifyLevel.value_or(1);
  }
  auto device = std::make_shared<OpenDevice>();
  if (!script->eventNone) device->event = platform::createEvent();
  device->notifications = std::make_unique<Notifications>(
      [event = device->event] { platform::setEvent(event); }, level);
  StatusListener listener = [notifications =
                                 device->notifications.get()](std::uint32_t value) {
    notifications->statusChanged(value);
  };

  // A printer process: it follows the program's script too.
  if (!environment.printerAddress.empty()) {
    device->session =
        openLinkSession(environment.printerAddress, port, scriptText, listener, error);
    // openLinkSession has already set *error; the partly built device is released here.
    if (!device->session) return nullptr;
    return device;
  }

  // The embedded printer: the handle's script is its session's, the port is
  // checked before the printer is switched on.
  EngineConfig config;
  config.printer.paperPath = environment.paperPath;
  config.printer.statePath = environment.statePath;
  config.printer.warn = warn;
  config.clock = makeScaledClock(environment.timeScale);
  // A refused port returns before Engine::start, so no engine is started for it.
  if (std::optional<std::int32_t> refused =
          portRefusal(config, Script(), script.get(), port)) {
    *error = *refused;
    return nullptr;
  }
  device->engine = Engine::start(config, error);
  if (!device->engine) return nullptr;
  device->session = device->engine->connect(port, script, listener, error);
  if (!device->session) return nullptr;
  return device;
}

ModemSettings modemSettings(HandleState &h) {
  std::lock_guard<std::mutex> lock(h.mutex);
  // The modem is enabled only when modemFlag is exactly 1.
  return {h.modemFlag == 1, h.modemInit, h.modemDial};
}

DevicePtr deviceOf(HandleState &h) {
  std::lock_guard<std::mutex> lock(h.mutex);
  // The returned shared_ptr keeps the device alive after the lock is released.
  return h.device;
}

} // namespace talmer
