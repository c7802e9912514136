/* A program that changes the library's variables between its devices, as a
   test harness running many tests in one process does: each device gets the
   paper roll and each handle the trace that the environment names when it is
   opened or made. On Windows the variables are set with
   SetEnvironmentVariableW, which changes the process environment and not the
   C runtime's copy. The files are made in the folder of the first argument. */
#define _POSIX_C_SOURCE 200809L
#include "connection/talmer.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#ifdef _WIN32
#include <windows.h>
#endif

static int failures;

#define CHECK(condition)                                                               \
  do {                                                                                 \
    if (!(condition)) {                                                                \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);    \
      ++failures;                                                                      \
    }                                                                                  \
  } while (0)

static void setVariable(const char *name, const char *value) {
#ifdef _WIN32
  wchar_t wideName[64], wideValue[1024];
  MultiByteToWideChar(CP_ACP, 0, name, -1, wideName, 64);
  MultiByteToWideChar(CP_ACP, 0, value, -1, wideValue, 1024);
  CHECK(SetEnvironmentVariableW(wideName, wideValue));
#else
  CHECK(setenv(name, value, 1) == 0);
#endif
}

/* The whole of a file, or an empty text; at most size - 1 bytes. */
static void readFile(const char *path, char *text, size_t size) {
  size_t length = 0;
  FILE *file = fopen(path, "rb");
  if (file != NULL) {
    length = fread(text, 1, size - 1, file);
    fclose(file);
  }
  text[length] = '\0';
}

static void post(Device device, const char *name, const char *params) {
  Request request = FPD_CreateRequestEx(device, name, params);
  CHECK(request != NULL);
  CHECK(FPD_PostRequest(request, FPD_POST_NORMAL) == 0);
  CHECK(FPD_WaitForRequestCompleted(request, 60000) == 0);
  CHECK(FPD_GetRequestStatus(request) == 0);
  CHECK(FPD_DestroyRequest(request) == 0);
}

/* Opens the handle's device, prints a receipt of one line, closes it. */
static void printReceipt(DeviceHandle handle, const char *item) {
  char line[64];
  snprintf(line, sizeof line, "na,%s\nvt,0\npr,100", item);
  Device device = FPD_OpenDevice(handle);
  CHECK(device != NULL);
  if (device == NULL) return;
  post(device, "trinit", "bm,0");
  post(device, "trline", line);
  post(device, "trend", "to,100");
  CHECK(FPD_CloseDevice(device) == 0);
}

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: environment_test FOLDER\n");
    return 2;
  }
  char first[512], second[512], firstTrace[512], secondTrace[512], text[65536];
  snprintf(first, sizeof first, "%s/environment_test.first.paper", argv[1]);
  snprintf(second, sizeof second, "%s/environment_test.second.paper", argv[1]);
  snprintf(firstTrace, sizeof firstTrace, "%s/environment_test.first.trace", argv[1]);
  snprintf(secondTrace, sizeof secondTrace, "%s/environment_test.second.trace",
           argv[1]);
  remove(first);
  remove(second);
  remove(firstTrace);
  remove(secondTrace);

  /* One handle, two openings, each with its own paper. */
  setVariable("TALMER_SIM_TRACE", firstTrace);
  DeviceHandle handle = FPD_CreateDeviceHandle(FPD_DEVICE_SERIAL);
  CHECK(handle != NULL);
  if (handle == NULL) return 1;
  CHECK(FPD_SetDeviceParam(handle, FPD_PARAM_COM_SETTINGS, "COM1,9600,8,N,1,H") == 0);
  setVariable("TALMER_PAPER", first);
  printReceipt(handle, "First item");
  setVariable("TALMER_PAPER", second);
  printReceipt(handle, "Second item");
  CHECK(FPD_DestroyDeviceHandle(handle) == 0);

  readFile(first, text, sizeof text);
  CHECK(strstr(text, "First item") != NULL);
  CHECK(strstr(text, "Second item") == NULL);
  readFile(second, text, sizeof text);
  CHECK(strstr(text, "Second item") != NULL);
  CHECK(strstr(text, "First item") == NULL);

  /* A second handle made with another trace: its calls are traced there. */
  setVariable("TALMER_SIM_TRACE", secondTrace);
  handle = FPD_CreateDeviceHandle(FPD_DEVICE_USB);
  CHECK(handle != NULL);
  CHECK(FPD_DestroyDeviceHandle(handle) == 0);

  readFile(firstTrace, text, sizeof text);
  CHECK(strstr(text, "FPD_CreateDeviceHandle(1) = handle") != NULL);
  CHECK(strstr(text, "FPD_CreateDeviceHandle(2)") == NULL);
  readFile(secondTrace, text, sizeof text);
  CHECK(strncmp(text, "FPD_CreateDeviceHandle(2) = handle", 34) == 0);
  CHECK(strstr(text, "FPD_DestroyDeviceHandle(handle") != NULL);
  CHECK(strstr(text, "FPD_CreateDeviceHandle(1)") == NULL);

  if (failures == 0) printf("environment test passed\n");
  return failures == 0 ? 0 : 1;
}
