// The status listing: one line to a Deployment, and the whole output of
// `ostree admin status` to the list with its booted entry.

#include <gtest/gtest.h>

#include "backend_stub.hpp"
#include "daemon/log.hpp"
#include "daemon/ostree/ostree_manager.hpp"

namespace quillond {
// Checks how the output of `ostree admin status` is read, in two layers. A table of single lines
// goes straight to parse_status_line, which gives a Deployment or nothing. A table of whole
// outputs goes through OstreeManager::get_deployments, with a stub `ostree` on PATH printing a
// file that the test rewrites for each row. The printer here lets gtest show a Deployment when a
// comparison fails, and must stay in the namespace of Deployment, where gtest finds it by
// argument-dependent lookup.
void PrintTo(const Deployment& d, std::ostream* os) {
    *os << "{id " << testing::PrintToString(d.id) << ", detail " << testing::PrintToString(d.detail)
        << (d.booted ? ", booted}" : "}");
}
}  // namespace quillond

namespace {

using quillond::Deployment;
using quillond::OstreeManager;
using quillond::parse_status_line;

// A nullopt in expected means the line is rejected, which is not the same as a Deployment whose id
// or detail is empty.
struct LineCase {
    const char* name;
    std::string line;
    std::optional<Deployment> expected;
};

// A line needs three words: the first is the id, the third the detail, and the second is dropped.
// The detail loses '(' at both ends, then ')' at both ends: ")(x)(" becomes ")(x)" and then "(x",
// where the other order would leave "x)". A star anywhere sets booted, but stars leave the id only
// at its front, so a lone "*" gives an empty id.
TEST(ParseStatusLine, Cases) {
    const LineCase cases[] = {
        {"plain", "deployment abc (pending)", Deployment{"deployment", "pending", false}},
        {"tabs and runs of blanks", "\tdeployment \t  abc\t\t(pending)  ", Deployment{"deployment", "pending", false}},
        {"no-break spaces", "deployment\u00A0abc\u00A0(x)", Deployment{"deployment", "x", false}},
        {"other White_Space", "deployment\u3000abc\u2003(x)\u0085", Deployment{"deployment", "x", false}},
        {"one word", "deployment", std::nullopt},
        {"two words", "deployment abc", std::nullopt},
        {"empty", "", std::nullopt},
        {"blanks only", " \t ", std::nullopt},
        {"double parentheses", "deployment abc ((x))", Deployment{"deployment", "x", false}},
        {"empty parentheses", "deployment abc ()", Deployment{"deployment", "", false}},
        {"no parentheses", "deployment abc plain", Deployment{"deployment", "plain", false}},
        {"opening ones stripped before closing ones", "deployment abc )(x)(", Deployment{"deployment", "(x", false}},
        {"inner parentheses kept", "deployment abc (a)(b)", Deployment{"deployment", "a)(b", false}},
        {"words after the third unused", "deployment-2 abc (x) more words", Deployment{"deployment-2", "x", false}},
        {"stars before the id", "**deployment-2 abc (x)", Deployment{"deployment-2", "x", true}},
        {"lone star", "* deployment abc", Deployment{"", "abc", true}},
        {"star anywhere marks the line", "deployment a*b (x)", Deployment{"deployment", "x", true}},
        {"star inside the id kept", "de*ployment abc (x)", Deployment{"de*ployment", "x", true}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_status_line(c.line), c.expected) << c.name;
}

// get_deployments over a stub `ostree` that prints a prepared status output.
class GetDeployments : public testing::Test {
protected:
    // The stub and PATH members are built before SetUp runs, so the manager created here already
    // finds the stub.
    void SetUp() override {
        quillond::log::install();
        auto manager = OstreeManager::create("/");
        ASSERT_TRUE(manager) << manager.error().display();
        manager_.emplace(std::move(*manager));
    }

    // Writes the file that the stub prints, then asks the manager. The check is an EXPECT because
    // gtest's ASSERT macros cannot be used in a function that returns a value.
    std::vector<Deployment> list(const std::string& output) {
        stub_.dir().write("status-output", output);
        auto result = manager_->get_deployments();
        EXPECT_TRUE(result) << result.error().display();
        return result ? *result : std::vector<Deployment>{};
    }

    // The `--version` answer has to run before the exec, which replaces the shell and would end
    // the script there.
    backend_stub::StubProgram stub_{"ostree", "exec /bin/cat \"$d/../status-output\"\n",
                                    "[ \"$1\" = --version ] && exit 0\n"};
    // PATH holds nothing but the stub's directory, so the real ostree cannot be picked up and the
    // script must name /bin/cat in full. It reads stub_, so it must be declared after it.
    backend_stub::ScopedEnv path_{"PATH", stub_.bin().string()};
    backend_stub::ScopedEnv no_color_{"NO_COLOR", "1"};
    std::optional<OstreeManager> manager_;
};

struct ListCase {
    const char* name;
    std::string output;
    std::vector<Deployment> expected;
};

Deployment entry(std::string id, std::string detail, bool booted = false) {
    return Deployment{std::move(id), std::move(detail), booted};
}

// Star lines are never entries; they just name the booted id. The last star line decides, even
// when it does not parse: after "*deployment-1 c1" nothing is booted, whatever came before. The
// mark goes to the first entry with that id, so of two "deployment-1" entries the second stays
// unmarked.
TEST_F(GetDeployments, Cases) {
    const ListCase cases[] = {
        {"empty output", "", {}},
        {"one entry", "deployment-1 c1 (a)\n", {entry("deployment-1", "a")}},
        {"last line without newline", "deployment-1 c1 (a)\ndeployment-2 c2 (b)",
         {entry("deployment-1", "a"), entry("deployment-2", "b")}},
        {"leading blanks and tabs", "  deployment-1 c1 (a)\n\t\tdeployment-2 c2 (b)\n",
         {entry("deployment-1", "a"), entry("deployment-2", "b")}},
        {"leading no-break space", "\u00A0deployment-1\u00A0c1\u00A0(a)\n", {entry("deployment-1", "a")}},
        {"capital Deployment ignored", "Deployment-1 c1 (a)\ndeployment-2 c2 (b)\n", {entry("deployment-2", "b")}},
        {"word not first ignored", "x deployment-1 c1 (a)\n", {}},
        {"one and two words skipped", "deployment\ndeployment-1 c1\ndeployment-2 c2 (b)\n",
         {entry("deployment-2", "b")}},
        {"first word only begins with deployment", "deploymentfoo c1 (a)\n", {entry("deploymentfoo", "a")}},
        {"other lines ignored", "  testos abc.0\n    origin refspec: testos/stable\n\n   \n", {}},
        {"a star line is never an entry", "deployment-1 c1 (a*)\n", {}},
        {"star before the id marks the entry",
         "*deployment-1 c1 (a)\ndeployment-2 c2 (b)\ndeployment-1 c1 (a)\n",
         {entry("deployment-2", "b"), entry("deployment-1", "a", true)}},
        {"lone star marks nothing", "* deployment-1 (a)\ndeployment-1 c1 (a)\n", {entry("deployment-1", "a")}},
        {"booted id matching no entry", "*deployment-9 c9 (z)\ndeployment-1 c1 (a)\n", {entry("deployment-1", "a")}},
        {"only the first of duplicated ids",
         "deployment-1 c1 (a)\ndeployment-1 c2 (b)\n*deployment-1 x y\n",
         {entry("deployment-1", "a", true), entry("deployment-1", "b")}},
        {"only the last star line counts",
         "*deployment-1 c1 (a)\ndeployment-1 c1 (a)\ndeployment-2 c2 (b)\n*deployment-2 c2 (b)\n",
         {entry("deployment-1", "a"), entry("deployment-2", "b", true)}},
        {"last star line rejected", "*deployment-1 c1 (a)\ndeployment-1 c1 (a)\n*deployment-1 c1\n",
         {entry("deployment-1", "a")}},
        {"CRLF line ends", "deployment-1 c1 (a)\r\n*deployment-2 c2 (b)\r\ndeployment-2 c2 (b)\r\n",
         {entry("deployment-1", "a"), entry("deployment-2", "b", true)}},
        {"invalid UTF-8 replaced", "deployment-\xff c1 (a\xfe)\n\xc3\x28\xa0\ndeployment-2 c2 (b)\n*deployment-\xff x y\n",
         {entry("deployment-\uFFFD", "a\uFFFD", true), entry("deployment-2", "b")}},
    };
    // One manager serves all rows, so a result kept from an earlier call would fail a later row.
    for (const auto& c : cases) EXPECT_EQ(list(c.output), c.expected) << c.name;
}

}  // namespace
