/*
 * Pins the text side of a send: payload to request, request back to payload, request to job, and
 * job to argument list or refused name. Most cases go through job_of, which chains
 * parse_send_request and make_send_job, so the command-line expectations cover parsing and the
 * choice of target too. Nothing here starts a process; one_shot_plan gives a value that is
 * compared or refused.
 */
#include "core/bridge_tool/send_request.hpp"

#include <gtest/gtest.h>

namespace orlix::bridge_tool {
namespace {

using Args = std::vector<std::string>;

TEST(SendRequest, ParsesThePayloadOrRefusesItWhole) {
  // The value " 1 2 " must come back with its spaces, since trimming is left to send_args. The
  // null under the unknown key "extra" must not refuse the payload the way a null title does.
  auto full =
      parse_send_request(R"({"tool":"read_nodes","fromSelection":true,"selectors":{"nodes":" 1 2 ","case":"3"},)"
                         R"("documentId":"","name":"N","title":"T","dryRun":true,"extra":{"ignored":null}})");
  // An assertion that ends the test here, because the next check dereferences the result.
  ASSERT_TRUE(full) << full.error().message;
  EXPECT_EQ(*full, (SendRunRequest{.tool = "read_nodes",
                                   .from_selection = true,
                                   .selectors = {{"case", "3"}, {"nodes", " 1 2 "}},
                                   .document_id = "",
                                   .name = "N",
                                   .title = "T",
                                   .dry_run = true}));
  // "Required" means the key is there and holds a string; an empty tool is still a tool to the
  // parser.
  EXPECT_EQ(*parse_send_request(R"({"tool":""})"), SendRunRequest{.tool = ""});

  // A plain nlohmann parse would quietly keep one value of a repeated key, so the two payloads
  // with a key twice, one at the top and one inside selectors, show that the strict reader is in
  // use.
  for (const char* refused : {
           R"({"fromSelection":true})",     // no tool
           R"({"tool":"t","title":null})",  // null is no string
           R"({"tool":7})",
           R"({"tool":"t","dryRun":"yes"})",
           R"({"tool":"t","selectors":{"a":1}})",
           R"({"tool":"t","selectors":["a"]})",
           R"({"tool":"t","tool":"u"})",  // a key twice
           R"({"tool":"t","selectors":{"a":"1","a":"2"}})",
           R"(["tool"])",
           "not json",
       }) {
    EXPECT_FALSE(parse_send_request(refused)) << refused;
  }
}

TEST(SendRequest, AWrittenRequestReadsBackTheSame) {
  // The third request has a tool that send_args refuses, yet it must round-trip: names are judged
  // when the command line is built, not when a payload is read. The explicit length 3 keeps the
  // NUL inside the name; without it the string would end after "a".
  const SendRunRequest requests[] = {
      {.tool = "read_nodes",
       .from_selection = true,
       .selectors = {{"case", "3"}, {"nodes", " 1 2 "}},
       .document_id = " d ",
       .name = "N",
       .title = "T\u00e9",
       .dry_run = true},
      {.tool = ""},
      {.tool = "-x", .selectors = {{"", ""}, {"a=b", "\n"}}, .name = std::string("a\0b", 3)},
  };
  for (const SendRunRequest& request : requests) {
    // Going through dump() puts the escaping of the newline, the NUL and the accented letter under
    // test as well.
    auto read = parse_send_request(send_request_json(request).dump());
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(*read, request);
  }
}

// The payload must be one that parses, since the result is dereferenced without a check.
SendJob job_of(std::string_view payload) { return make_send_job(*parse_send_request(payload)); }

TEST(SendRequest, BuildsTheCommandLine) {
  struct Case {
    std::string_view payload;
    Args want;
  };
  // First case: the map yields case, load, nodes; load is blank and drops out, and " 1 2 " loses
  // its outer spaces but keeps the inner one. With no id the target is a new sheet, so "--name"
  // follows even with an empty value. In the second case an id of three spaces trims to nothing
  // and counts as absent, while the tool " t " goes out untrimmed.
  const Case cases[] = {
      {R"({"tool":"read_nodes","selectors":{"case":"3","load":"","nodes":" 1 2 "}})",
       {"send", "read_nodes", "--case", "3", "--nodes", "1 2", "--name", ""}},
      {R"({"tool":" t ","documentId":"   ","name":" N ","title":"  "})", {"send", " t ", "--name", "N"}},
      {R"({"tool":"t","documentId":" d-1 ","name":"ignored","dryRun":true})",
       {"refresh", "t", "--document", "d-1", "--dry-run"}},
      {R"({"tool":"t","fromSelection":true,"title":" T ","dryRun":true})",
       {"send", "t", "--from-selection", "--name", "", "--title", "T", "--dry-run"}},
      // Byte order: upper case before lower, "\u00e9" after both.
      {R"({"tool":"t","selectors":{"\u00e9":"1","b":"2","B":"3"}})",
       {"send", "t", "--B", "3", "--b", "2", "--\xC3\xA9", "1", "--name", ""}},
      // A name that would be refused contributes nothing when its value is blank.
      {R"({"tool":"t","selectors":{"title":" ","-x":""}})", {"send", "t", "--name", ""}},
  };
  // An expected equals a plain list only when it holds a value, so an unwanted refusal fails the
  // case too.
  for (const Case& c : cases) EXPECT_EQ(send_args(job_of(c.payload)), c.want) << c.payload;
}

TEST(SendRequest, RefusesNamesTheBridgeWouldTakeForItsOwnOptions) {
  // The DEL name is split into two literals because a hex escape takes each hex digit that
  // follows, and the "b" would be read as one. U+0085 is a control character stored as the two
  // bytes C2 85, so a check for bytes below 0x20 would not find it.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"({"tool":"-h"})", "-h"},
      {R"({"tool":"--document"})", "--document"},
      {R"({"tool":"t","selectors":{"":"1"}})", ""},
      {R"({"tool":"t","selectors":{"-x":"1"}})", "-x"},
      {R"({"tool":"t","selectors":{"a=b":"1"}})", "a=b"},
      {R"({"tool":"t","selectors":{"a\nb":"1"}})", "a\nb"},
      {R"({"tool":"t","selectors":{"a\u007fb":"1"}})",
       "a\x7F"
       "b"},
      {R"({"tool":"t","selectors":{"a\u0085":"1"}})", "a\xC2\x85"},
      {R"({"tool":"t","selectors":{"document":"1"}})", "document"},
      {R"({"tool":"t","selectors":{"dry-run":"1"}})", "dry-run"},
      {R"({"tool":"t","selectors":{"name":"1"}})", "name"},
      {R"({"tool":"t","selectors":{"title":"1"}})", "title"},
      {R"({"tool":"t","selectors":{"from-selection":"1"}})", "from-selection"},
  };
  for (const auto& [payload, name] : cases) {
    const SendJob job = job_of(payload);
    auto args = send_args(job);
    ASSERT_FALSE(args) << payload;
    // The error is the name as received, without the "--" of an option. It can be an empty string,
    // so callers must test the expected itself and not the text.
    EXPECT_EQ(args.error(), name);
    // The plan has to pass the refusal on, because run_send_job relies on it to start nothing.
    EXPECT_FALSE(one_shot_plan("/b/staad-bridge", job, {}));
  }
  EXPECT_EQ(refused_name_text("-x"), "Send to Orlix cannot pass the name \"-x\" to the bridge.");
  // Names that only look alike pass.
  EXPECT_TRUE(send_args(job_of(R"({"tool":"t","selectors":{"Name":"1","names":"2","x-y":"3"}})")));
}

TEST(SendRequest, JobsTargetsPlansAndPayloads) {
  // The three checks separate the halves of the rule: a new sheet is not enough when the run is
  // real, and a dry run is not enough when a table is named.
  EXPECT_FALSE(job_of(R"({"tool":"t","dryRun":true})").needs_credentials());
  EXPECT_TRUE(job_of(R"({"tool":"t"})").needs_credentials());
  EXPECT_TRUE(job_of(R"({"tool":"t","documentId":"d","dryRun":true})").needs_credentials());
  // Trimming decides which target is chosen but does not change the stored id; send_args trims it
  // again on the way out.
  EXPECT_EQ(std::get<ExistingTable>(job_of(R"({"tool":"t","documentId":" d "})").target).document_id, " d ");

  auto plan = one_shot_plan("/b/staad-bridge", job_of(R"({"tool":"t"})"), {{"A", "1"}});
  ASSERT_TRUE(plan);
  // The job host stays at its default here, since run_send_job sets it after the plan is built.
  EXPECT_EQ(*plan, (supervisor::LaunchPlan{.program = "/b/staad-bridge",
                                           .arguments = {"send", "t", "--name", ""},
                                           .environment = {{"A", "1"}}}));

  // Comparing dumped text pins the key order, and shows that a tool without arguments gives [] and
  // not null.
  EXPECT_EQ(census_json({{"read_nodes", {"nodes", "case"}}, {"b", {}}}).dump(),
            R"([{"name":"read_nodes","arguments":["nodes","case"]},{"name":"b","arguments":[]}])");
  EXPECT_EQ(send_report_json(-1, "x", true).dump(), R"({"code":-1,"text":"x","dryRun":true})");
}

}  // namespace
}  // namespace orlix::bridge_tool
