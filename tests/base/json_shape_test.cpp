#include "base/json_shape.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelpo::json {
namespace {

Shape company() { return Shape::object({{"tenantId", Shape::text()}, {"tenantName", Shape::text()}}); }

struct Case {
  const char* name;
  Shape shape;
  const char* value;
  std::vector<std::string> expected;
};

TEST(JsonShape, NamesEveryPlaceWhereAValueDeparts) {
  const Shape progress =
      Shape::object({{"done", Shape::number()}, {"total", Shape::number()}, {"file", Shape::nullable(Shape::text())}});
  const std::vector<Case> cases = {
      {"conforms", company(), R"({"tenantName":"Ada","tenantId":"t1"})", {}},
      {"renamed member",
       company(),
       R"({"tenantId":"t1","tenant_name":"Ada"})",
       {"tenantName: missing", "tenant_name: not declared"}},
      {"wrong kind", progress, R"({"done":"1","total":2.5,"file":null})", {R"(done: expected a number, got "1")"}},
      {"null where none is allowed",
       company(),
       R"({"tenantId":null,"tenantName":"Ada"})",
       {"tenantId: expected a text, got null"}},
      {"not an object", company(), R"([])", {"the value: expected an object, got []"}},
      {"null reply", Shape::null(), R"(0)", {"the value: expected null, got 0"}},
      {"nullable object", Shape::nullable(company()), R"(null)", {}},
      {"inside a list",
       Shape::list(company()),
       R"([{"tenantId":"a","tenantName":"A"},{"tenantId":"b"}])",
       {"1.tenantName: missing"}},
      {"tuple",
       Shape::list(Shape::tuple({Shape::text(), Shape::text()})),
       R"([["a","b"],["c"],["d",1]])",
       {R"(1: expected an array of 2, got ["c"])", "2.1: expected a text, got 1"}},
      {"nested",
       Shape::object({{"drive", Shape::object({{"letter", Shape::nullable(Shape::text())}})}}),
       R"({"drive":{"letter":true}})",
       {"drive.letter: expected a text, got true"}},
      {"one of the words", Shape::list(Shape::words({"tolvu", "network"})), R"(["network","tolvu"])", {}},
      {"a word outside the list",
       Shape::object({{"mode", Shape::words({"tolvu", "network"})}}),
       R"({"mode":"Tolvu"})",
       {R"(mode: expected one of "tolvu", "network", got "Tolvu")"}},
      {"a word that is no text",
       Shape::nullable(Shape::words({"", "jobs"})),
       R"(0)",
       {R"(the value: expected one of "", "jobs", got 0)"}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.shape.mismatches(parse_strict(c.value).value()), c.expected) << c.name;
}

TEST(JsonShape, WritesItselfForThePageTableAndFindsItsParts) {
  const Shape reply = Shape::nullable(Shape::object({
      {"job", Shape::nullable(Shape::object({{"info", company()}}))},
      {"rows", Shape::list(Shape::tuple({Shape::text(), Shape::boolean()}))},
      {"stage", Shape::words({"login", "ready"})},
  }));
  EXPECT_EQ(dump_compact(reply.to_json()),
            R"({"nullable":{"object":{"job":{"nullable":{"object":{"info":{"object":{"tenantId":"text",)"
            R"("tenantName":"text"}}}}},"rows":{"list":{"tuple":["text","bool"]}},)"
            R"("stage":{"words":["login","ready"]}}}})");
  ASSERT_NE(reply.at("job.info"), nullptr);
  EXPECT_EQ(reply.at("job.info")->to_json(), company().to_json());
  EXPECT_EQ(reply.at("rows")->kind(), Shape::Kind::tuple);
  EXPECT_EQ(reply.at("job.nope"), nullptr);
  EXPECT_EQ(reply.at("rows.x"), nullptr);
}

}  // namespace
}  // namespace kelpo::json
