// Requests, response fields and the response queue, through the C interface.
#include "libtalmer/api_test_support.h"
#include "model/status_codes.h"

#include <cstring>
#include <string>
#include <vector>

namespace talmer_test {
namespace {

// The codes come from the library's one table.
using talmer::kInvalidArgument;
using talmer::kMalformedParamList;
using talmer::kNoResponseField;
using talmer::kNotCompleted;
using talmer::kUnknownRequest;
using talmer::kWrongState;

using Requests = OpenPrinter;

// Creates a request, with FPD_CreateRequestEx when a list is given and FPD_CreateRequest when it
// is null, posts it in the given mode and hands it to the caller, who must destroy it. The checks
// are EXPECTs, so a failed creation still goes on to post null and returns null.
Request posted(Device device, const char *name, const char *paramList,
               int32_t mode = FPD_POST_NORMAL) {
  Request request = paramList ? FPD_CreateRequestEx(device, name, paramList)
                              : FPD_CreateRequest(device, name);
  EXPECT_NE(request, nullptr);
  EXPECT_EQ(FPD_PostRequest(request, mode), 0);
  return request;
}

TEST_F(Requests, PaperFeedIsCheckedAndAnswered) {
  EXPECT_EQ(runRequest(device, "papfeed", "ln,1"), 0);
  Request refused = posted(device, "papfeed", "ln,100");
  // The wait reports only that the request completed, so it returns 0 even though the printer
  // refused the feed; the refusal shows in the status and its Polish text.
  ASSERT_EQ(FPD_WaitForRequestCompleted(refused, 10000), 0);
  const ErrorCode status = FPD_GetRequestStatus(refused);
  EXPECT_NE(status, 0);
  EXPECT_NE(FPD_GetErrorString(status, "pl"), nullptr);
  char cm[128];
  // A refused request still carries a response, whose cm field names the command.
  EXPECT_EQ(FPD_GetResponseValue(refused, "cm", cm, sizeof cm), 0);
  EXPECT_STREQ(cm, "papfeed");
  EXPECT_EQ(FPD_DestroyRequest(refused), 0);
}

TEST_F(Requests, CreationRefusesUnknownNamesAndMalformedLists) {
  EXPECT_EQ(FPD_CreateRequest(device, "nosuchrequest"), nullptr);
  EXPECT_EQ(FPD_GetError(device), kUnknownRequest);
  EXPECT_EQ(FPD_CreateRequest(device, nullptr), nullptr);
  // Each shape is refused: an empty list, a name without a value, a value without a name, a
  // trailing line feed and an empty line between two entries.
  for (const char *list : {"", "ln", ",1", "ln,1\n", "ln,1\n\nln,2"}) {
    EXPECT_EQ(FPD_CreateRequestEx(device, "papfeed", list), nullptr) << list;
    EXPECT_EQ(FPD_GetError(device), kMalformedParamList) << list;
  }
  // Unlike FPD_CreateRequest without a list, FPD_CreateRequestEx refuses a null list.
  EXPECT_EQ(FPD_CreateRequestEx(device, "papfeed", nullptr), nullptr);
  Request request = FPD_CreateRequestEx(device, "papfeed", "ln,1");
  EXPECT_NE(request, nullptr);
  // A successful creation resets the device's last error, which the loop left at
  // kMalformedParamList.
  EXPECT_EQ(FPD_GetError(device), 0);
  FPD_DestroyRequest(request);
}

TEST_F(Requests, CallsOutOfOrderAreRefused) {
  Request request = FPD_CreateRequest(device, "papfeed");
  // Before posting, a wait is a state error and the status reads kNotCompleted; both change only
  // after the post and a completed wait.
  EXPECT_EQ(FPD_WaitForRequestCompleted(request, 10), kWrongState);
  EXPECT_EQ(FPD_GetRequestStatus(request), kNotCompleted);
  EXPECT_EQ(FPD_PushRequestParam(request, "", "1"), kInvalidArgument);
  EXPECT_EQ(FPD_PushRequestParam(request, "ln", nullptr), kInvalidArgument);
  EXPECT_EQ(FPD_PushRequestParam(request, "ln", "1"), 0);
  // A mode of 1 is refused and leaves the request unposted, so the next post still succeeds;
  // posting or pushing again after that is a state error.
  EXPECT_EQ(FPD_PostRequest(request, 1), kInvalidArgument);
  EXPECT_EQ(FPD_PostRequest(request, FPD_POST_NORMAL), 0);
  EXPECT_EQ(FPD_PostRequest(request, FPD_POST_NORMAL), kWrongState);
  EXPECT_EQ(FPD_PushRequestParam(request, "ln", "2"), kWrongState);
  EXPECT_EQ(FPD_WaitForRequestCompleted(request, 10000), 0);
  EXPECT_EQ(FPD_GetRequestStatus(request), 0);
  EXPECT_EQ(FPD_DestroyRequest(request), 0);
}

TEST_F(Requests, PushedValuesMayHoldLineFeeds) {
  Request request = FPD_CreateRequest(device, "papfeed");
  // A pushed value is not parsed as a list, so a line feed that a list refuses is accepted here;
  // the printer then rejects the value.
  EXPECT_EQ(FPD_PushRequestParam(request, "ln", "1\n2"), 0);
  EXPECT_EQ(FPD_PostRequest(request, FPD_POST_NORMAL), 0);
  EXPECT_EQ(FPD_WaitForRequestCompleted(request, 10000), 0);
  EXPECT_NE(FPD_GetRequestStatus(request), 0); // "1\n2" is no number
  FPD_DestroyRequest(request);
}

TEST_F(Requests, ResponseFieldsAreCutToTheirBuffers) {
  Request request = posted(device, "rtcget", nullptr);
  ASSERT_EQ(FPD_WaitForRequestCompleted(request, 10000), 0);
  char value[32];
  ASSERT_EQ(FPD_GetResponseValue(request, "da", value, sizeof value), 0);
  EXPECT_EQ(std::strlen(value), 16u); // YYYY-MM-DD,HH:MM
  char tiny[2] = {'x', 'y'};
  // With a size of 1 only the terminator fits: the first byte becomes '\0' and the second keeps
  // its 'y', so nothing is written past the given size.
  EXPECT_EQ(FPD_GetResponseValue(request, "da", tiny, 1), 0);
  EXPECT_EQ(tiny[0], '\0');
  EXPECT_EQ(tiny[1], 'y');
  char none = 'n';
  // A size of 0 writes nothing, yet the field exists, so the call still returns 0.
  EXPECT_EQ(FPD_GetResponseValue(request, "da", &none, 0), 0);
  EXPECT_EQ(none, 'n');
  EXPECT_EQ(FPD_GetResponseValue(request, "zz", value, sizeof value), kNoResponseField);
  EXPECT_EQ(FPD_GetResponseValue(request, nullptr, value, sizeof value),
            kInvalidArgument);
  FPD_DestroyRequest(request);
}

TEST(ResponseFields, ArePoppedInOrderWithNamesCutTo15) {
  // The script adds to vatget a field whose name is too long and whose value is UTF-8, and gives
  // rtcget no fields.
  ScriptFile script("vatget field a_name_longer_than_fifteen \"v\xC4\x85lue\"\n"
                    "rtcget no-fields\n");
  Session opened;
  Request request = posted(opened.device, "vatget", nullptr);
  ASSERT_EQ(FPD_WaitForRequestCompleted(request, 10000), 0);
  const int32_t count = FPD_GetResponseValueCount(request);
  ASSERT_GE(count, 2);
  std::vector<std::string> names;
  char name[FPD_RESPONSE_NAME_SIZE + 4];
  char value[8];
  for (int32_t left = count; left > 0; --left) {
    // Filling with 'x' before each pop makes any write at index FPD_RESPONSE_NAME_SIZE visible.
    std::memset(name, 'x', sizeof name);
    ASSERT_EQ(FPD_PopResponseValue(request, name, value, sizeof value), 0);
    EXPECT_EQ(name[FPD_RESPONSE_NAME_SIZE], 'x');
    names.push_back(name);
    EXPECT_EQ(FPD_GetResponseValueCount(request), left - 1);
  }
  // Fields leave in order, the printer's own va first and the scripted one last, so value still
  // holds the last pop; its name is cut to 15 characters and its value, 6 bytes with the
  // terminator, fits in 8.
  EXPECT_EQ(names.back(), "a_name_longer_t");
  EXPECT_STREQ(value, "v\xB9lue"); // "ąlue" in code page 1250
  EXPECT_EQ(names.front(), "va");
  EXPECT_EQ(FPD_PopResponseValue(request, name, value, sizeof value), kNoResponseField);
  EXPECT_EQ(FPD_PopResponseValue(request, nullptr, value, sizeof value),
            kInvalidArgument);
  FPD_DestroyRequest(request);

  Request empty = posted(opened.device, "rtcget", nullptr);
  ASSERT_EQ(FPD_WaitForRequestCompleted(empty, 10000), 0);
  EXPECT_EQ(FPD_GetResponseValueCount(empty), 0);
  FPD_DestroyRequest(empty);
}

// Destroying a request is safe in every state: before posting, while the
// printer works on it, after a wait given up, and when it never completes.
TEST(Destroying, WorksInEveryState) {
  // Script numbers count papfeed creations, the unposted first one included: the second stays
  // busy, the third never completes and the fourth is busy 50000.
  ScriptFile script("papfeed#2 busy 1000000\npapfeed#3 never\npapfeed#4 busy 50000\n");
  Session opened;
  Device device = opened.device;
  EXPECT_EQ(FPD_DestroyRequest(FPD_CreateRequest(device, "papfeed")), 0);
  EXPECT_EQ(FPD_DestroyRequest(posted(device, "papfeed", "ln,1")),
            0); // being worked on
  Request never = posted(device, "papfeed", "ln,1");
  EXPECT_EQ(FPD_WaitForRequestCompleted(never, 100), FPD_WAIT_NO_RESPONSE);
  EXPECT_EQ(FPD_GetRequestStatus(never), kNotCompleted);
  EXPECT_EQ(FPD_DestroyRequest(never), 0);
  Request slow = posted(device, "papfeed", "ln,1");
  // Waits add up in nominal time: 20000 and then 40000 both fall short of the scripted 50000, so
  // both give up.
  EXPECT_EQ(FPD_WaitForRequestCompleted(slow, 20000), FPD_WAIT_NO_RESPONSE);
  EXPECT_EQ(FPD_WaitForRequestCompleted(slow, 20000), FPD_WAIT_NO_RESPONSE);
  EXPECT_EQ(FPD_DestroyRequest(slow), 0);
  // A second destroy of the same pointer is refused with 0x10002, the code the trace shows for an
  // invalid request.
  EXPECT_EQ(FPD_DestroyRequest(slow), 0x10002);
}

struct WaitCase {
  const char *script;
  std::vector<ErrorCode> waits; ///< results of successive waits of 10000 ms
  ErrorCode status;
};

TEST(Waiting, FollowsNominalTimeAndTheScript) {
  // Waits of 10000 add up: busy 25000 answers on the third wait at 30000, busy 10000 already on
  // the first, so reaching the time exactly counts as done. wait N makes waits return N, times
  // limits how many, status sets the final status.
  const WaitCase cases[] = {
      {"", {0}, 0},
      {"papfeed busy 25000", {FPD_WAIT_NO_RESPONSE, FPD_WAIT_NO_RESPONSE, 0}, 0},
      {"papfeed busy 10000", {0}, 0},
      {"papfeed wait 65539 times 2",
       {FPD_WAIT_NO_RESPONSE, FPD_WAIT_NO_RESPONSE, 0},
       0},
      {"papfeed wait 5", {5, 5, 5}, 0},
      {"papfeed never", {FPD_WAIT_NO_RESPONSE, FPD_WAIT_NO_RESPONSE}, kNotCompleted},
      {"papfeed status 32", {0}, 32},
      {"papfeed status 0x10004", {0}, FPD_STATUS_10004},
  };
  for (const WaitCase &c : cases) {
    SCOPED_TRACE(c.script);
    ScriptFile script(c.script);
    Session opened;
    Request request = posted(opened.device, "papfeed", "ln,1");
    std::vector<ErrorCode> waits;
    for (std::size_t i = 0; i < c.waits.size(); ++i)
      waits.push_back(FPD_WaitForRequestCompleted(request, 10000));
    EXPECT_EQ(waits, c.waits);
    EXPECT_EQ(FPD_GetRequestStatus(request), c.status);
    FPD_DestroyRequest(request);
  }
}

TEST(Scripted, CreationAndPostFailures) {
  ScriptFile script("papfeed#2 create fail 0x10006\npapfeed#3 create fail 0\n"
                    "rtcget post fail 0x10005\n");
  Session opened;
  Device device = opened.device;
  Request first = FPD_CreateRequest(device, "papfeed");
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(FPD_CreateRequest(device, "papfeed"), nullptr);
  EXPECT_EQ(FPD_GetError(device), 0x10006);
  // The third creation, through FPD_CreateRequestEx, counts as papfeed#3: it returns null yet
  // leaves the error at 0, so null with error 0 can happen.
  EXPECT_EQ(FPD_CreateRequestEx(device, "papfeed", "ln,1"), nullptr);
  EXPECT_EQ(FPD_GetError(device), 0);
  Request fourth = FPD_CreateRequest(device, "papfeed");
  EXPECT_NE(fourth, nullptr);
  Request rtc = FPD_CreateRequest(device, "rtcget");
  // Here the failure comes at posting: rtcget is created normally and the post returns the
  // scripted code.
  EXPECT_EQ(FPD_PostRequest(rtc, FPD_POST_NORMAL), 0x10005);
  FPD_DestroyRequest(first);
  FPD_DestroyRequest(fourth);
  FPD_DestroyRequest(rtc);
}

// Five spooled feeds, the third faulty: five responses in order.
TEST_F(Requests, SpooledResultsQueueInPostingOrder) {
  std::vector<Request> spooled;
  for (const char *lines : {"ln,1", "ln,1", "ln,100", "ln,1", "ln,1"})
    spooled.push_back(posted(device, "papfeed", lines, FPD_POST_SPOOLSPECIAL));
  // The normal request acts as a barrier: once its wait succeeds, all five spooled results must be
  // queued.
  Request normal = posted(device, "papfeed", "ln,1");
  ASSERT_EQ(FPD_WaitForRequestCompleted(normal, 10000), 0); // after all five
  FPD_DestroyRequest(normal);
  EXPECT_EQ(FPD_GetResponseCount(device), 5);
  for (int i = 0; i < 5; ++i) {
    // The queue hands back the very pointers that were posted, in posting order, and each is
    // destroyed once.
    Request response = FPD_GetNextResponse(device);
    ASSERT_EQ(response, spooled[i]);
    const ErrorCode status = FPD_GetRequestStatus(response);
    char cm[128] = "";
    if (i == 2) {
      EXPECT_NE(status, 0);
      EXPECT_EQ(FPD_GetResponseValue(response, "cm", cm, sizeof cm), 0);
      EXPECT_STREQ(cm, "papfeed");
    } else {
      EXPECT_EQ(status, 0);
    }
    EXPECT_EQ(FPD_DestroyRequest(response), 0);
  }
  EXPECT_EQ(FPD_GetNextResponse(device), nullptr);
  EXPECT_EQ(FPD_GetResponseCount(device), 0);
}

TEST(ResponseQueue, LostResultsAndAChosenCount) {
  // The second spooled feed is lost, so nothing is queued for it, and the count is forced to 99
  // whatever the queue holds.
  ScriptFile script("papfeed#2 lost\nresponse-count 99\n");
  Session opened;
  Device device = opened.device;
  std::vector<Request> spooled;
  for (int i = 0; i < 3; ++i)
    spooled.push_back(posted(device, "papfeed", "ln,1", FPD_POST_SPOOLSPECIAL));
  Request normal = posted(device, "papfeed", "ln,1");
  ASSERT_EQ(FPD_WaitForRequestCompleted(normal, 10000), 0);
  FPD_DestroyRequest(normal);
  EXPECT_EQ(FPD_GetResponseCount(device), 99);
  // The queue skips the lost request; as the count says 99, a reader must stop on a null response,
  // not on the count.
  EXPECT_EQ(FPD_GetNextResponse(device), spooled[0]);
  EXPECT_EQ(FPD_GetNextResponse(device), spooled[2]);
  EXPECT_EQ(FPD_GetNextResponse(device), nullptr);
  FPD_DestroyRequest(spooled[0]);
  FPD_DestroyRequest(spooled[2]);
}

// Closing frees what is queued, in flight or still held (checked by the leak
// sanitizer); the held request becomes invalid.
TEST(ResponseQueue, ClosingFreesQueuedAndPendingRequests) {
  // The third papfeed, one of the spooled four, stays busy far beyond the test, so the device is
  // closed while it is still being worked on.
  ScriptFile script("papfeed#3 busy 100000000\n");
  Session opened;
  Device device = opened.device;
  for (int i = 0; i < 4; ++i)
    posted(device, "papfeed", "ln,1", FPD_POST_SPOOLSPECIAL);
  Request held = posted(device, "papfeed", "ln,1");
  EXPECT_EQ(FPD_CloseDevice(device), 0);
  EXPECT_EQ(FPD_DestroyRequest(held), 0x10002);
  // The device is already closed, so the session is not left holding it.
  opened.device = nullptr;
}

} // namespace
} // namespace talmer_test
