// The Windows backend of the HID layer, over SetupAPI and hid.dll. It is
// built instead of the hidapi backend on Windows and gives the callers the
// same results: the same entries from an enumeration, the same report
// framing (first byte the report id), the same byte counts and error texts
// taken from the system.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <winioctl.h>  // CTL_CODE, which the lean windows.h leaves out
#include <setupapi.h>
// mingw-w64's HID headers declare their functions without C linkage; the
// wrapper is harmless where a header already declares it.
extern "C" {
#include <hidsdi.h>  // first: it defines NTSTATUS, which hidpi.h needs
#include <hidpi.h>
}
#include <hidclass.h>  // IOCTL_HID_GET_FEATURE

#include <algorithm>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "core/text.h"
#include "core/windows_error.h"
#include "hid/hid.h"

struct HidDevice {
  HANDLE handle = INVALID_HANDLE_VALUE;
  // Signalled when an overlapped request on this device ends. One event is
  // enough: requests on one device run one at a time, as its lastError
  // already assumes.
  HANDLE requestDone = nullptr;
  // Windows refuses report buffers shorter than the device's longest report
  // of a kind, so shorter requests are padded to these lengths.
  size_t outputReportLength = 0;
  size_t featureReportLength = 0;
  std::string lastError;
};

namespace {

// A write that the device does not take within this time fails rather than
// hang the caller.
constexpr DWORD kWriteDeadlineMs = 1000;
// A feature report travels in a control transfer, which Linux gives up on
// after five seconds; the same deadline keeps the two systems alike.
constexpr DWORD kFeatureReadDeadlineMs = 5000;
// Reports of this project are a few hundred bytes; the bound keeps every
// length safe to pass as a DWORD and to return as an int.
constexpr size_t kLongestRequest = 0xFFFF;
// The longest string a device may report is 126 wide characters with its
// terminator, which 256 bytes hold.
constexpr size_t kDeviceStringBytes = 256;

// ---- Error texts -----------------------------------------------------------

// The last failed open's text. Opens may run on any thread, so the text is
// guarded, and each reader gets its own copy whose pointer stays valid until
// that thread asks again.
std::mutex openErrorLock;
std::string openErrorText;

void rememberOpenError(std::string text) {
  std::lock_guard<std::mutex> guard(openErrorLock);
  openErrorText = std::move(text);
}

HidDevice* failOpen(DWORD code) {
  rememberOpenError(windowsErrorText(code));
  return nullptr;
}

const char* lastOpenError() {
  thread_local std::string copy;
  std::lock_guard<std::mutex> guard(openErrorLock);
  copy = openErrorText;
  return copy.c_str();
}

int failRequest(HidDevice* device, DWORD code) {
  device->lastError = windowsErrorText(code);
  return -1;
}

// ---- Text conversions ------------------------------------------------------

// Empty when path is not valid UTF-8; GetLastError then says why.
std::wstring utf8ToWide(const char* path) {
  int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
  if (units <= 0) return {};
  std::wstring wide(static_cast<size_t>(units), L'\0');
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide.data(), units) != units) return {};
  wide.resize(static_cast<size_t>(units) - 1);  // the count included the terminator
  return wide;
}

// ---- Enumeration -----------------------------------------------------------

GUID hidInterfaceClass() {
  GUID guid;
  HidD_GetHidGuid(&guid);
  return guid;
}

// The path that CreateFileW opens for one HID interface; empty when the
// system cannot give it (the interface may have gone away meanwhile).
std::wstring interfacePath(HDEVINFO interfaces, SP_DEVICE_INTERFACE_DATA& deviceInterface) {
  DWORD size = 0;
  // The first call only asks for the size, so its failure is expected.
  SetupDiGetDeviceInterfaceDetailW(interfaces, &deviceInterface, nullptr, 0, &size, nullptr);
  if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) return {};
  // Held in DWORDs so that the structure, which starts with one, is aligned.
  std::vector<DWORD> storage((size + sizeof(DWORD) - 1) / sizeof(DWORD));
  auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(storage.data());
  // cbSize is the fixed part's size, not the buffer's, as the API asks.
  detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
  if (!SetupDiGetDeviceInterfaceDetailW(interfaces, &deviceInterface, detail, size, nullptr, nullptr)) return {};
  return detail->DevicePath;
}

bool wanted(uint16_t asked, uint16_t actual) { return asked == 0 || asked == actual; }

using DeviceStringReader = decltype(&HidD_GetProductString);

// One of the device's strings in UTF-8; false when the device has none or
// does not answer.
bool readDeviceString(HANDLE handle, DeviceStringReader read, std::string& text) {
  wchar_t units[kDeviceStringBytes / sizeof(wchar_t)] = {};
  // One unit is held back so that the text always ends in a terminator.
  if (!read(handle, units, static_cast<ULONG>(sizeof units - sizeof units[0]))) return false;
  text = wideToUtf8(units);
  return true;
}

// The entry for the interface at path, or null when it is not one the caller
// asked for or cannot be asked at all.
HidEntry* describeInterface(const std::wstring& path, uint16_t vendorId, uint16_t productId) {
  // No access rights: enough to ask for attributes and strings, and granted
  // even while another program holds the device for reading and writing.
  HANDLE handle = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  HIDD_ATTRIBUTES attributes{};
  attributes.Size = sizeof attributes;
  HidEntry* entry = nullptr;
  if (HidD_GetAttributes(handle, &attributes) && wanted(vendorId, attributes.VendorID) &&
      wanted(productId, attributes.ProductID)) {
    entry = new HidEntry;
    entry->path = wideToUtf8(path.c_str());
    entry->vendorId = attributes.VendorID;
    entry->productId = attributes.ProductID;
    entry->releaseNumber = attributes.VersionNumber;
    readDeviceString(handle, HidD_GetSerialNumberString, entry->serialNumber);
    entry->hasProductString = readDeviceString(handle, HidD_GetProductString, entry->productString);
  }
  CloseHandle(handle);
  return entry;
}

HidEntry* enumerate(uint16_t vendorId, uint16_t productId) {
  GUID hidClass = hidInterfaceClass();
  HDEVINFO interfaces = SetupDiGetClassDevsW(&hidClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (interfaces == INVALID_HANDLE_VALUE) return nullptr;
  HidEntry* first = nullptr;
  HidEntry** tail = &first;
  SP_DEVICE_INTERFACE_DATA deviceInterface{};
  deviceInterface.cbSize = sizeof deviceInterface;
  for (DWORD index = 0; SetupDiEnumDeviceInterfaces(interfaces, nullptr, &hidClass, index, &deviceInterface);
       ++index) {
    std::wstring path = interfacePath(interfaces, deviceInterface);
    if (path.empty()) continue;
    HidEntry* entry = describeInterface(path, vendorId, productId);
    if (!entry) continue;
    *tail = entry;
    tail = &entry->next;
  }
  SetupDiDestroyDeviceInfoList(interfaces);
  return first;
}

void freeEnumeration(HidEntry* list) { deleteHidEntries(list); }

// ---- Opening and closing ---------------------------------------------------

// The device's report lengths; on failure GetLastError says why.
bool readCapabilities(HANDLE handle, HIDP_CAPS& capabilities) {
  PHIDP_PREPARSED_DATA preparsed = nullptr;
  if (!HidD_GetPreparsedData(handle, &preparsed)) return false;
  NTSTATUS status = HidP_GetCaps(preparsed, &capabilities);
  HidD_FreePreparsedData(preparsed);  // only the lengths are kept
  if (status == HIDP_STATUS_SUCCESS) return true;
  // HidP_GetCaps answers in its own codes; the system's nearest text is this.
  SetLastError(ERROR_INVALID_DATA);
  return false;
}

HidDevice* openPath(const char* path) {
  if (!path) return failOpen(ERROR_INVALID_PARAMETER);
  std::wstring widePath = utf8ToWide(path);
  if (widePath.empty()) return failOpen(*path ? GetLastError() : ERROR_INVALID_NAME);
  // Sharing both ways so that a program that already has the device open
  // does not lock this one out; overlapped so that writes can time out.
  HANDLE handle = CreateFileW(widePath.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return failOpen(GetLastError());
  HIDP_CAPS capabilities{};
  HANDLE requestDone = nullptr;
  // Manual reset, as overlapped requests expect; each request resets it.
  if (readCapabilities(handle, capabilities)) requestDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!requestDone) {
    DWORD code = GetLastError();  // before CloseHandle can change it
    CloseHandle(handle);
    return failOpen(code);
  }
  auto* device = new HidDevice;
  device->handle = handle;
  device->requestDone = requestDone;
  device->outputReportLength = capabilities.OutputReportByteLength;
  device->featureReportLength = capabilities.FeatureReportByteLength;
  return device;
}

HidDevice* open(uint16_t vendorId, uint16_t productId) {
  HidEntry* list = enumerate(vendorId, productId);
  HidDevice* device = nullptr;
  if (list) {
    device = openPath(list->path.c_str());
  } else {
    rememberOpenError("Device not found.");
  }
  freeEnumeration(list);
  return device;
}

void close(HidDevice* device) {
  if (!device) return;
  // Every request has ended before its call returned, so nothing is in
  // flight that could still use a buffer.
  CloseHandle(device->handle);
  CloseHandle(device->requestDone);
  delete device;
}

// ---- Requests --------------------------------------------------------------

// Whether a request is well formed; a malformed one fails as Windows would
// fail it, with its text kept for error().
bool acceptable(HidDevice* device, const uint8_t* data, size_t length) {
  if (!device) return false;
  if (data && length > 0 && length <= kLongestRequest) return true;
  failRequest(device, ERROR_INVALID_PARAMETER);
  return false;
}

// The caller's report, zero-padded to the length Windows insists on.
std::vector<uint8_t> paddedReport(const uint8_t* data, size_t length, size_t reportLength) {
  std::vector<uint8_t> report(std::max(length, reportLength), 0);
  std::memcpy(report.data(), data, length);
  return report;
}

OVERLAPPED overlappedFor(HidDevice* device) {
  OVERLAPPED overlapped{};
  overlapped.hEvent = device->requestDone;
  return overlapped;
}

// Waits for an overlapped request that has started, at most deadlineMs. On
// return the request has ended either way, so its buffer is free again: a
// request past its deadline is cancelled and the cancel waited for.
// ERROR_SUCCESS with the bytes transferred, or the reason it failed.
DWORD finishRequest(HidDevice* device, OVERLAPPED& overlapped, DWORD deadlineMs, DWORD& transferred) {
  DWORD waited = WaitForSingleObject(overlapped.hEvent, deadlineMs);
  if (waited == WAIT_OBJECT_0) {
    return GetOverlappedResult(device->handle, &overlapped, &transferred, FALSE) ? ERROR_SUCCESS : GetLastError();
  }
  DWORD reason = waited == WAIT_TIMEOUT ? ERROR_TIMEOUT : GetLastError();
  CancelIoEx(device->handle, &overlapped);
  // The request may have ended just before the cancel; then it counts.
  if (GetOverlappedResult(device->handle, &overlapped, &transferred, TRUE)) return ERROR_SUCCESS;
  return reason;
}

// Whether a request call started its request: done at once, or pending.
bool started(BOOL called) { return called || GetLastError() == ERROR_IO_PENDING; }

int sendFeatureReport(HidDevice* device, const uint8_t* data, size_t length) {
  if (!acceptable(device, data, length)) return -1;
  std::vector<uint8_t> report = paddedReport(data, length, device->featureReportLength);
  if (!HidD_SetFeature(device->handle, report.data(), static_cast<ULONG>(report.size()))) {
    return failRequest(device, GetLastError());
  }
  return static_cast<int>(length);  // the padding is ours, not the caller's
}

// Uses IOCTL_HID_GET_FEATURE rather than HidD_GetFeature because only the
// former tells how many bytes the device sent, and the callers read that
// count (a header list's length, an empty chunk). The count is the bytes
// filled from the start of the buffer: the device sends the report id first
// when it numbers its reports; when it does not, the buffer's leading zero
// is counted as well. Like a read on Linux, it never exceeds length.
int getFeatureReport(HidDevice* device, uint8_t* data, size_t length) {
  if (!acceptable(device, data, length)) return -1;
  // Only the report id matters going in; the rest is room for the answer.
  std::vector<uint8_t> report = paddedReport(data, 1, std::max(length, device->featureReportLength));
  DWORD size = static_cast<DWORD>(report.size());
  OVERLAPPED overlapped = overlappedFor(device);
  // The documentation has the id read from the output buffer's first byte;
  // handing the same buffer as input too keeps it visible to any driver that
  // looks there instead.
  if (!started(DeviceIoControl(device->handle, IOCTL_HID_GET_FEATURE, report.data(), size, report.data(), size,
                               nullptr, &overlapped))) {
    return failRequest(device, GetLastError());
  }
  DWORD received = 0;
  DWORD code = finishRequest(device, overlapped, kFeatureReadDeadlineMs, received);
  if (code != ERROR_SUCCESS) return failRequest(device, code);
  size_t filled = std::min<size_t>(received + (report[0] == 0 ? 1 : 0), length);
  std::memcpy(data, report.data(), filled);
  return static_cast<int>(filled);
}

int writeOutputReport(HidDevice* device, const uint8_t* data, size_t length) {
  if (!acceptable(device, data, length)) return -1;
  std::vector<uint8_t> report = paddedReport(data, length, device->outputReportLength);
  OVERLAPPED overlapped = overlappedFor(device);
  if (!started(WriteFile(device->handle, report.data(), static_cast<DWORD>(report.size()), nullptr, &overlapped))) {
    return failRequest(device, GetLastError());
  }
  DWORD written = 0;
  DWORD code = finishRequest(device, overlapped, kWriteDeadlineMs, written);
  if (code != ERROR_SUCCESS) return failRequest(device, code);
  return static_cast<int>(std::min<size_t>(written, length));  // the padding is ours
}

const char* error(HidDevice* device) { return device ? device->lastError.c_str() : lastOpenError(); }

const HidBackend backend = {enumerate,         freeEnumeration,  openPath,          open, close,
                            sendFeatureReport, getFeatureReport, writeOutputReport, error};

}  // namespace

const HidBackend& systemHidBackend() { return backend; }
