#include <gtest/gtest.h>

#include <filesystem>
#include <chrono>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "core/base64.hpp"
#include "core/error.hpp"
#include "config/app_config.hpp"
#include "support/https_server.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "updater/minisign.hpp"
#include "updater/release_claims.hpp"
#include "updater/self_install.hpp"
#include "updater/update_answer.hpp"
#include "updater/updater.hpp"
#include "updater/version.hpp"

namespace fs = std::filesystem;
using namespace ombrelin::shell;
using testing_support::HttpsServer;
using testing_support::make_test_certificate;
using testing_support::Route;
using testing_support::TempDir;

namespace {

// The three placeholders are filled from the running program's target, arch and version.
constexpr const char* kEndpointPath = "/api/software/updates/gym/stable/{{target}}/{{arch}}/{{current_version}}";
// What kEndpointPath becomes for linux, x86_64 and 1.0.0, the values options() passes.
constexpr const char* kAskedPath = "/api/software/updates/gym/stable/linux/x86_64/1.0.0";
// What the publisher signs an update with.
constexpr const char* kTrusted = "file:ombrelin-offline version:1.1.0 target:linux arch:x86_64";

// Reads the whole file as bytes, so packages and signatures compare exactly, binary content
// included.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Truncates first, so a shorter rewrite between loop rounds keeps nothing of the longer earlier
// content.
void write_file(const fs::path& path, std::string_view contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
}

// The thrown text of `call`, or "" when it did not throw.
template <class Call>
std::string failure_of(Call&& call) {
  // Only AppError is turned into text; any other exception escapes and fails the test outright, so
  // an unexpected error cannot pass as an expected refusal message.
  try {
    call();
  } catch (const ombrelin::AppError& error) {
    return error.display();
  }
  // An empty string therefore means success, which is why tests compare against "" to assert that
  // a call went through.
  return "";
}

// A key pair made by the minisign tool itself, so signatures are checked
// against an implementation that is not ours.
class SigningKey {
 public:
  // The tool runs at construction; a non-zero exit throws, so a fixture with a broken tool fails
  // before the test body runs.
  explicit SigningKey(const fs::path& folder) : public_file_(folder / "key.pub"), secret_file_(folder / "key.sec") {
    const auto made = run({"-G", "-W", "-f", "-p", public_file_, "-s", secret_file_});
    if (made.exit_code != 0) throw std::runtime_error("minisign -G failed: " + made.err);
  }

  // The public key file's text as the tool wrote it, comment line included, which is the form
  // read_minisign_key and UpdaterOptions take.
  std::string public_key() const { return read_file(public_file_); }

  // The signature file's text for `file`, in the prehashed or the legacy form.
  std::string sign(const fs::path& file, bool legacy = false, const std::string& trusted = kTrusted) const {
    // The signature goes beside the signed file, so signing the same path again overwrites the
    // previous signature.
    const fs::path signature = file.string() + ".minisig";
    // The trusted comment defaults to kTrusted, whose claims match the options UpdaterTest uses;
    // tests pass other comments to provoke claim refusals.
    std::vector<std::string> args{"-S", "-s", secret_file_, "-m", file, "-x", signature, "-t", trusted};
    if (legacy) args.push_back("-l");
    const auto signed_ = run(args);
    if (signed_.exit_code != 0) throw std::runtime_error("minisign -S failed: " + signed_.err);
    return read_file(signature);
  }

 private:
  // Takes the arguments by value so the tool's path can be put in front, and runs it with empty
  // standard input.
  static testing_support::ProcessResult run(std::vector<std::string> args) {
    args.insert(args.begin(), MINISIGN_PATH);
    return testing_support::run_process(args, "");
  }

  fs::path public_file_;
  fs::path secret_file_;
};

}  // namespace

// --- Versions ---------------------------------------------------------------

TEST(ReleaseVersion, OrdersAsSemanticVersioningDoes) {
  struct Case {
    const char* a;
    const char* b;
    int expected;  // sign of a <=> b
  };
  // The pairs follow semantic versioning precedence: numeric fields compare as numbers (1.10.0
  // above 1.9.0), a pre-release ranks below its release, numeric pre-release identifiers compare
  // as numbers (beta.11 above beta.2) and below alphanumeric ones (alpha.1 below alpha.beta), and
  // build metadata after + is ignored.
  const Case cases[] = {
      {"1.0.0", "1.0.0", 0},         {"1.0.1", "1.0.0", 1},          {"1.10.0", "1.9.0", 1},
      {"2.0.0", "1.99.99", 1},       {"1.0.0-rc.1", "1.0.0", -1},    {"1.0.0-alpha", "1.0.0-alpha.1", -1},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1}, {"1.0.0-beta.11", "1.0.0-beta.2", 1},
      {"1.0.0-rc.1", "1.0.0-beta", 1}, {"1.0.0+build.7", "1.0.0", 0}, {"10.0.0", "9.0.0", 1},
  };
  for (const auto& c : cases) {
    const auto a = parse_release_version(c.a), b = parse_release_version(c.b);
    ASSERT_TRUE(a && b) << c.a << " " << c.b;
    const auto order = compare_versions(*a, *b);
    // Reduced to its sign, so the check does not depend on the magnitude compare_versions returns.
    const int sign = order < 0 ? -1 : (order > 0 ? 1 : 0);
    EXPECT_EQ(sign, c.expected) << c.a << " vs " << c.b;
  }
}

TEST(ReleaseVersion, RefusesWhatIsNotAVersion) {
  // Each text breaks one rule: too few or too many fields, a leading zero, an empty pre-release or
  // build part, an empty identifier, a v prefix, a trailing space, a negative or non-digit field,
  // or a number too large to hold.
  for (const char* text : {"", "1", "1.0", "1.0.0.0", "01.0.0", "1.0.0-", "1.0.0-01", "1.0.0-a..b", "v1.0.0",
                           "1.0.0 ", "1.-1.0", "1.0.0+", "99999999999999999999.0.0", "1.0.x"}) {
    EXPECT_FALSE(parse_release_version(text)) << '"' << text << '"';
  }
}

// --- The server's answer ------------------------------------------------------

TEST(UpdateAnswer, OnlyANewerVersionIsAnOffer) {
  // Builds an answer with the required version, url and signature fields, varying only the version
  // against the running 1.0.0.
  const auto offer_of = [](const char* version) {
    const std::string body = std::string(R"({"version":")") + version +
                             R"(","url":"https://updates.example/p","signature":"s"})";
    return read_update_answer(200, body, "1.0.0");
  };
  EXPECT_TRUE(offer_of("1.0.1"));
  // A pre-release of a higher major version still ranks above 1.0.0 and is an offer, while
  // 1.0.0-rc.1 ranks below its own release and is not.
  EXPECT_TRUE(offer_of("2.0.0-rc.1"));
  EXPECT_FALSE(offer_of("1.0.0"));
  EXPECT_FALSE(offer_of("0.9.9"));
  EXPECT_FALSE(offer_of("1.0.0-rc.1"));
  // A 204 with an empty body means nothing is offered; it is not an error.
  EXPECT_FALSE(read_update_answer(204, "", "1.0.0"));
}

TEST(UpdateAnswer, ReadsTheOfferAndItsOptionalFields) {
  const auto offer = read_update_answer(
      200,
      R"({"version":"1.2.0","url":"https://u.example/p","signature":"sig","notes":"Faster lists","date":"2024-05-01T10:00:00Z"})",
      "1.0.0");
  ASSERT_TRUE(offer);
  // update_info_json adds the running version, passes the date through and reports notes under the
  // key body; the expected text also fixes the key order of the dump.
  EXPECT_EQ(update_info_json(*offer, "1.0.0").dump(),
            R"({"version":"1.2.0","currentVersion":"1.0.0","date":"2024-05-01T10:00:00Z","body":"Faster lists"})");
  // A missing date and null notes both come out as null rather than being left out.
  const auto bare =
      read_update_answer(200, R"({"version":"1.2.0","url":"https://u.example/p","signature":"sig","notes":null})",
                         "1.0.0");
  ASSERT_TRUE(bare);
  EXPECT_EQ(update_info_json(*bare, "1.0.0").dump(),
            R"({"version":"1.2.0","currentVersion":"1.0.0","date":null,"body":null})");
}

TEST(UpdateAnswer, RefusesAnswersItCannotUse) {
  struct Case {
    long status;
    const char* body;
    const char* expected;
  };
  // Here 500 and 404 are reported by their number; each 200 case breaks one rule, and the message
  // names which: not an object, a required field missing, a version that does not parse, a
  // non-HTTPS package address, or notes that are not text.
  const Case cases[] = {
      {500, "", "The update server answered 500."},
      {404, "", "The update server answered 404."},
      {200, "not json", "The update server's answer cannot be used: it is not a JSON object."},
      {200, "[]", "The update server's answer cannot be used: it is not a JSON object."},
      {200, R"({"url":"https://u/p","signature":"s"})",
       "The update server's answer cannot be used: `version` is missing."},
      {200, R"({"version":"1.1.0","signature":"s"})", "The update server's answer cannot be used: `url` is missing."},
      {200, R"({"version":"1.1.0","url":"https://u/p"})",
       "The update server's answer cannot be used: `signature` is missing."},
      {200, R"({"version":"next","url":"https://u/p","signature":"s"})",
       "The update server's answer cannot be used: `version` is not a version number."},
      {200, R"({"version":"1.1.0","url":"http://u/p","signature":"s"})",
       "The update server's answer cannot be used: the package address does not use HTTPS."},
      {200, R"({"version":"1.1.0","url":"https://u/p","signature":"s","notes":5})",
       "The update server's answer cannot be used: `notes` is not text."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure_of([&] { read_update_answer(c.status, c.body, "1.0.0"); }), c.expected) << c.body;
  }
}

TEST(UpdateAnswer, FillsTheEndpointPath) {
  // Substitutes the placeholders in place, keeping the scheme and host as given.
  EXPECT_EQ(update_address(std::string("https://updates.example") + kEndpointPath, "linux", "x86_64", "1.0.0"),
            std::string("https://updates.example") + kAskedPath);
}

// --- Signatures ---------------------------------------------------------------

class MinisignTest : public ::testing::Test {
 protected:
  TempDir dir;
  SigningKey key{dir.path()};
  fs::path package = dir / "package";
  // The data holds non-printable bytes, so verification is checked on raw bytes, not on text that
  // could be altered on the way.
  std::string data = "the new program \x7f\x01 and its bytes";

  // Written before each test, so sign, which reads the file, and verify_minisign, which is handed
  // the data directly, see the same bytes.
  void SetUp() override { write_file(package, data); }
};

TEST_F(MinisignTest, AcceptsBothFormsTheToolMakes) {
  const MinisignKey trusted = read_minisign_key(key.public_key());
  for (bool legacy : {false, true}) {
    // false gives the prehashed form; true passes the tool's legacy flag.
    const std::string signature = key.sign(package, legacy);
    EXPECT_EQ(failure_of([&] { verify_minisign(trusted, signature, data); }), "") << "legacy " << legacy;
    // Kept in base64 the way the update server sends it.
    EXPECT_EQ(failure_of([&] { verify_minisign(trusted, ombrelin::base64::encode(signature), data); }), "");
  }
}

TEST_F(MinisignTest, RefusesWhatTheTrustedKeyDidNotSign) {
  const MinisignKey trusted = read_minisign_key(key.public_key());
  const std::string good = key.sign(package);
  // The good signature split into its lines: untrusted comment, file signature, trusted comment,
  // global signature; each case below replaces one of them.
  std::vector<std::string> lines;
  std::istringstream in(good);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // Four lines are required, or the indices used below would be out of range.
  ASSERT_EQ(lines.size(), 4u) << good;
  // Rebuilds signature text with a newline after each line, as the tool writes it.
  const auto joined = [](std::vector<std::string> parts) {
    std::string text;
    for (const auto& part : parts) text += part + "\n";
    return text;
  };
  // Flips one byte inside a base64 line.
  const auto flipped = [](const std::string& line, std::size_t at) {
    // Decodes, flips the lowest bit (a byte 0x41 becomes 0x40) and re-encodes, so the line stays
    // valid base64 and only the signature check can notice the change.
    std::string bytes = *ombrelin::base64::decode(line);
    bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
    return ombrelin::base64::encode(bytes);
  };
  TempDir other_dir;
  // A second key pair in its own folder, so its files do not overwrite those of key.
  const SigningKey other(other_dir.path());

  const std::string invalid = "The update's signature does not match the downloaded package.";
  const std::string unreadable = "The update's signature cannot be read.";
  struct Case {
    const char* name;
    std::string signature;
    std::string data;
    std::string expected;
  };
  // The trusted comment is covered by the global signature, so changing it is caught as a
  // mismatch; flipping byte 1 of the file signature hits its leading bytes, which the case expects
  // to be read as an unknown algorithm and so reported as unreadable rather than invalid.
  const Case cases[] = {
      {"changed data", good, data + "!", invalid},
      {"changed trusted comment", joined({lines[0], lines[1], "trusted comment: release 2", lines[3]}), data, invalid},
      {"changed file signature", joined({lines[0], flipped(lines[1], 20), lines[2], lines[3]}), data, invalid},
      {"changed global signature", joined({lines[0], lines[1], lines[2], flipped(lines[3], 5)}), data, invalid},
      {"signed by another key", other.sign(package), data,
       "The update is signed with a key this program does not trust."},
      {"unknown algorithm", joined({lines[0], flipped(lines[1], 1), lines[2], lines[3]}), data, unreadable},
      {"no global signature", joined({lines[0], lines[1]}), data, unreadable},
      {"not a signature", "hello", data, unreadable},
      {"empty", "", data, unreadable},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure_of([&] { verify_minisign(trusted, c.signature, c.data); }), c.expected) << c.name;
  }
}

TEST(MinisignKey, TheBuiltInKeyIsAMinisignKeyInItsStoredForm) {
  const std::string& stored = ombrelin::app_config().updater.public_key;
  // The length pins the stored form, so a key kept in another shape fails here before any
  // signature is checked.
  EXPECT_EQ(stored.size(), 152u);
  EXPECT_EQ(failure_of([&] { read_minisign_key(stored); }), "");
  // An empty text, a comment followed by a short base64 line, and text that is not base64 all give
  // the same message.
  for (const char* broken : {"", "untrusted comment: x\nRWQ=\n", "not base64 at all"}) {
    EXPECT_EQ(failure_of([&] { read_minisign_key(broken); }), "The update key built into the program cannot be read.")
        << broken;
  }
}

// --- Checking and installing over HTTPS ---------------------------------------

class UpdaterTest : public ::testing::Test {
 protected:
  TempDir dir;
  SigningKey key{dir.path()};
  testing_support::TestCertificate certificate = make_test_certificate("IP:127.0.0.1");
  HttpsServer server{certificate};
  // Holds only the test certificate, so the client trusts exactly this server.
  fs::path ca_file = dir / "ca.pem";
  // The program sits alone in its own bin folder, so counting that folder's entries shows whether
  // an install left anything behind.
  fs::path program = dir / "bin" / "ombrelin-offline";
  const std::string old_program = "#!/bin/sh\necho old\n";
  // An unusual mode, so a test notices if an install resets it.
  static constexpr fs::perms kMode = fs::perms(0751);

  void SetUp() override {
    write_file(ca_file, certificate.cert_pem);
    fs::create_directories(program.parent_path());
    write_file(program, old_program);
    fs::permissions(program, kMode);
  }

  UpdaterOptions options() const {
    // The running version, target and arch given here fill kEndpointPath to kAskedPath, and the
    // public key is the fixture's own.
    return {server.url(kEndpointPath), key.public_key(), "1.0.0", "linux", "x86_64", program, ca_file};
  }

  // A program for this machine of some hundred kilobytes, so it arrives in
  // several pieces.
  std::string make_package(const char* version) const {
    // Starts with the bytes of /bin/true so the package is a program for this machine, then the
    // version tag and numbers until it reaches 300 KiB (307200 bytes); the tag makes packages of
    // different tests differ.
    std::string package = read_file("/bin/true") + version;
    for (int i = 0; package.size() < 300 * 1024; ++i) package += std::to_string(i * 7919 % 1000003);
    return package;
  }

  std::string sign(const SigningKey& by, const std::string& package, bool legacy = false,
                   const std::string& trusted = kTrusted) const {
    // Always the same path, so each call overwrites the previous package and its signature.
    const fs::path file = dir / "to-sign";
    write_file(file, package);
    return by.sign(file, legacy, trusted);
  }

  // Serves `body` at /download/<name> and offers it as version 1.1.0.
  UpdateOffer offer(const std::string& name, Route route, std::string signature) {
    // Notes and date are left empty, and 1.1.0 is newer than the running 1.0.0, so only the
    // package and signature decide the outcome.
    server.route("/download/" + name, std::move(route));
    return {"1.1.0", server.url("/download/" + name), std::move(signature), std::nullopt, std::nullopt};
  }

  void expect_old_program_kept(const std::string& why) const {
    EXPECT_EQ(read_file(program), old_program) << why;
    EXPECT_EQ(fs::status(program).permissions(), kMode) << why;
    // Exactly one entry means neither a temporary file nor a copy of the old program was left next
    // to it.
    const auto entries = std::distance(fs::directory_iterator(program.parent_path()), fs::directory_iterator());
    EXPECT_EQ(entries, 1) << why << ": nothing is left beside the program";
  }
};

TEST_F(UpdaterTest, CheckAsksTheConfiguredPathAndAnswersTheOffer) {
  server.route(kAskedPath, Route{200,
                                 R"({"version":"1.1.0","url":"https://127.0.0.1/p","signature":"s",)"
                                 R"("notes":"Quicker","date":"2024-05-01T10:00:00Z"})"});
  const auto found = Updater(options()).check();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->version, "1.1.0");
  EXPECT_EQ(found->notes, "Quicker");
  // Exactly one request, to the filled path.
  EXPECT_EQ(server.requests(), std::vector<std::string>{kAskedPath});
}

TEST_F(UpdaterTest, CheckFindsNothingWhenNothingIsNewerOrNoServerIsConfigured) {
  UpdaterOptions unconfigured = options();
  // Without an endpoint, check gives no offer and must not contact the server.
  unconfigured.endpoint.reset();
  EXPECT_FALSE(Updater(unconfigured).check());
  EXPECT_TRUE(server.requests().empty()) << "without an endpoint nothing is asked";

  // A 204, the same version and an older one each give no offer.
  for (const Route& answer : {Route{204, ""}, Route{200, R"({"version":"1.0.0","url":"https://h/p","signature":"s"})"},
                              Route{200, R"({"version":"0.9.0","url":"https://h/p","signature":"s"})"}}) {
    server.route(kAskedPath, answer);
    EXPECT_FALSE(Updater(options()).check()) << answer.status << " " << answer.body;
  }
}

TEST_F(UpdaterTest, CheckRefusesServersItCannotTrust) {
  // A certificate for another name whose own CA file is trusted, so the name mismatch is the only
  // cause for refusal.
  const auto elsewhere = make_test_certificate("DNS:elsewhere.test");
  HttpsServer wrong_host(elsewhere);
  const fs::path elsewhere_ca = dir / "elsewhere.pem";
  write_file(elsewhere_ca, elsewhere.cert_pem);
  wrong_host.route(kAskedPath, Route{204, ""});
  server.route(kAskedPath, Route{204, ""});

  const std::string untrusted = "The update server could not be reached: the server's certificate cannot be trusted.";
  struct Case {
    const char* name;
    UpdaterOptions options;
    std::string expected;
  };
  UpdaterOptions system_trust = options();
  // Clearing the CA file leaves the self-made certificate vouched for by nothing the client is
  // given, so the case expects it refused.
  system_trust.ca_file.clear();
  UpdaterOptions other_host = options();
  other_host.endpoint = wrong_host.url(kEndpointPath);
  other_host.ca_file = elsewhere_ca;
  UpdaterOptions plain = options();
  // The same server and port over plain HTTP, which is refused with its own message rather than
  // the certificate one.
  plain.endpoint = "http://127.0.0.1:" + std::to_string(server.port()) + kEndpointPath;
  const Case cases[] = {
      {"a certificate nobody vouches for", system_trust, untrusted},
      {"a certificate for another host", other_host, untrusted},
      {"plain HTTP", plain, "The update server could not be reached: only HTTPS addresses are allowed."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure_of([&] { Updater(c.options).check(); }), c.expected) << c.name;
  }
}

TEST_F(UpdaterTest, InstallsACorrectlySignedPackageInPlaceOfTheProgram) {
  for (bool legacy : {false, true}) {
    // Both files are reset each round, so the legacy round starts from the same state as the
    // first.
    write_file(program, old_program);
    fs::remove(previous_program_path(program));
    // Different tags make the two packages differ, so the second round cannot pass by finding the
    // first package still in place.
    const std::string package = make_package(legacy ? "legacy" : "prehashed");
    const UpdateOffer update = offer("good", Route{200, package}, sign(key, package, legacy));

    std::vector<DownloadEvent> events;
    Updater(options()).download_and_install(update, [&](const DownloadEvent& event) { events.push_back(event); });

    EXPECT_EQ(read_file(program), package) << "legacy " << legacy;
    EXPECT_EQ(fs::status(program).permissions(), kMode) << "the mode is kept";
    EXPECT_EQ(read_file(previous_program_path(program)), old_program) << "the old program waits beside it";
    // Two entries: the new program and the previous one.
    EXPECT_EQ(std::distance(fs::directory_iterator(program.parent_path()), fs::directory_iterator()), 2);

    // At least a start, one progress event and a finish, since the package arrives in several
    // pieces.
    ASSERT_GE(events.size(), 3u);
    ASSERT_TRUE(std::holds_alternative<DownloadStarted>(events.front()));
    EXPECT_EQ(std::get<DownloadStarted>(events.front()).content_length, package.size());
    EXPECT_TRUE(std::holds_alternative<DownloadFinished>(events.back()));
    std::size_t received = 0;
    // Everything between the first and last event must be progress, and the chunk lengths must add
    // up to the package size.
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
      ASSERT_TRUE(std::holds_alternative<DownloadProgress>(events[i])) << i;
      received += std::get<DownloadProgress>(events[i]).chunk_length;
    }
    EXPECT_EQ(received, package.size());
  }
}

TEST_F(UpdaterTest, RefusedDownloadsLeaveTheProgramAsItWas) {
  const std::string package = make_package("1.1.0");
  const std::string signature = sign(key, package);
  std::string tampered = package;
  // Flips one bit of the middle byte, for example 0x61 becomes 0x41, while the signature still
  // covers the original.
  tampered[tampered.size() / 2] ^= 0x20;
  TempDir other_dir;
  const SigningKey other(other_dir.path());
  // A plain address for a route that does serve the good package, so in the redirect case only the
  // scheme can cause refusal.
  const std::string plain_location = "http://127.0.0.1:" + std::to_string(server.port()) + "/download/good";
  server.route("/download/good", Route{200, package});

  struct Case {
    const char* name;
    UpdateOffer offer;
    std::string expected;
  };
  // The truncated route cuts the body at half its size; the missing package points at a path with
  // no route, which the case expects to answer 404.
  const Case cases[] = {
      {"a tampered package", offer("tampered", Route{200, tampered}, signature),
       "The update's signature does not match the downloaded package."},
      {"a package signed by another key", offer("other-key", Route{200, package}, sign(other, package)),
       "The update is signed with a key this program does not trust."},
      {"a truncated download", offer("truncated", Route{200, package, {}, package.size() / 2}, signature),
       "The update could not be downloaded: the connection closed before everything arrived."},
      {"a missing package", {"1.1.0", server.url("/download/nowhere"), signature, {}, {}},
       "The update could not be downloaded: the server answered 404."},
      {"a redirect to plain HTTP", offer("redirect", Route{302, "", {{"Location", plain_location}}}, signature),
       "The update could not be downloaded: only HTTPS addresses are allowed."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure_of([&] { Updater(options()).download_and_install(c.offer, [](const DownloadEvent&) {}); }),
              c.expected)
        << c.name;
    // Checked after every refusal, so each failure mode must leave the folder as it found it.
    expect_old_program_kept(c.name);
  }
}

TEST_F(UpdaterTest, AnInstallNeverCreatesAProgramWhereThereWasNone) {
  const std::string package = make_package("1.1.0");
  const UpdateOffer update = offer("good", Route{200, package}, sign(key, package));
  // With no program present, the install must fail rather than create one.
  fs::remove(program);
  const std::string failure =
      failure_of([&] { Updater(options()).download_and_install(update, [](const DownloadEvent&) {}); });
  // Only the prefix is fixed; the rest of the message is not checked.
  EXPECT_TRUE(failure.starts_with("The update could not be installed: ")) << failure;
  // An empty folder: neither the new program nor any temporary file is left.
  EXPECT_TRUE(fs::is_empty(program.parent_path()));
}

TEST_F(UpdaterTest, OnlyWhatTheSignatureSaysIsThisProgramsNewerVersionIsInstalled) {
  // The package's content plays no part; each case is refused for what the trusted comment claims.
  const std::string package = make_package("any");
  struct Case {
    const char* name;
    std::string trusted;
    std::string offered_version;
    std::string expected;
  };
  const std::string other_program = "The update is signed for another program, not this one.";
  const std::string other_system = "The update is signed for another kind of computer.";
  // As these expectations have it, a signed version that differs from the offered one is reported
  // even when the offered one is higher; a matching version no newer than 1.0.0 is refused; a
  // comment that does not name this file counts as another program; and the tool's own comment
  // names the file but no version.
  const Case cases[] = {
      {"a downgrade offered as a newer version", "file:ombrelin-offline version:0.9.0 target:linux arch:x86_64",
       "9.9.9", "The update is signed as version 0.9.0, not as the offered version 9.9.9."},
      {"the running version again", "file:ombrelin-offline version:1.0.0", "1.0.0",
       "The update (version 1.0.0) is not newer than the running version 1.0.0."},
      {"an older version offered as itself", "file:ombrelin-offline version:0.9.0", "0.9.0",
       "The update (version 0.9.0) is not newer than the running version 1.0.0."},
      {"a release comment that names nothing", "release", "1.1.0", other_program},
      {"the tool's own comment", "timestamp:1700000000\tfile:ombrelin-offline\thashed", "1.1.0",
       "The update is signed as no version, not as the offered version 1.1.0."},
      {"another program of the same key", "file:ombrelinctl version:1.1.0", "1.1.0", other_program},
      {"another processor", "file:ombrelin-offline version:1.1.0 target:linux arch:aarch64", "1.1.0",
       other_system},
      {"another system", "file:ombrelin-offline version:1.1.0 target:windows arch:x86_64", "1.1.0", other_system},
  };
  for (const auto& c : cases) {
    UpdateOffer update = offer("claims", Route{200, package}, sign(key, package, false, c.trusted));
    // Overrides the 1.1.0 that offer() sets, so the offer can disagree with what the signature
    // claims.
    update.version = c.offered_version;
    EXPECT_EQ(failure_of([&] { Updater(options()).download_and_install(update, [](const DownloadEvent&) {}); }),
              c.expected)
        << c.name;
    expect_old_program_kept(c.name);
  }

  // Without target and arch the comment still names the file and version.
  const UpdateOffer plain = offer("plain", Route{200, package}, sign(key, package, false, "file:ombrelin-offline version:1.1.0"));
  EXPECT_EQ(failure_of([&] { Updater(options()).download_and_install(plain, [](const DownloadEvent&) {}); }), "");
  EXPECT_EQ(read_file(program), package);
}

TEST_F(UpdaterTest, ASignedFileThatIsNotAProgramForThisMachineIsRefused) {
  const std::string elf = make_package("1.1.0");
  // Writes a 16-bit value low byte first at an offset into the header of /bin/true, changing one
  // field while the rest stays a program.
  const auto patched = [&](std::size_t at, uint16_t value) {
    std::string changed = elf;
    changed[at] = static_cast<char>(value & 0xff);
    changed[at + 1] = static_cast<char>(value >> 8);
    return changed;
  };
  struct Case {
    const char* name;
    std::string package;
  };
  const Case cases[] = {
      {"a shell script", "#!/bin/sh\necho 1.1.0\n"},
      {"a text file", "release notes"},
      {"an empty file", ""},
      {"a program for another processor", patched(18, 183)},
      {"an object file, not a program", patched(16, 1)},
      {"an ELF header cut short", elf.substr(0, 20)},
  };
  for (const auto& c : cases) {
    // Each candidate is correctly signed, so only the program check can refuse it.
    const UpdateOffer update = offer("not-a-program", Route{200, c.package}, sign(key, c.package));
    EXPECT_EQ(failure_of([&] { Updater(options()).download_and_install(update, [](const DownloadEvent&) {}); }),
              "The update is not a program for this computer.")
        << c.name;
    expect_old_program_kept(c.name);
  }
}

TEST_F(UpdaterTest, AServerThatDripsItsAnswerCannotKeepAnUpdateGoing) {
  const auto drip = std::chrono::milliseconds(100);
  // Some 15 seconds of answer at this pace.
  const std::string answer = R"({"version":"1.1.0","url":"https://127.0.0.1/p","signature":"s"})" +
                             std::string(100, ' ');
  server.route(kAskedPath, Route{200, answer, {}, std::nullopt, drip});
  UpdaterOptions limited = options();
  limited.check_time_limit = std::chrono::milliseconds(1500);
  // Cut short, not run to the end of the whole answer: only a check that
  // waited it out (or hung) takes as long as the drip.
  const auto whole_drip = drip * static_cast<int>(answer.size());
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(failure_of([&] { Updater(limited).check(); }),
            "The update server could not be reached: the server took too long.");
  // Ending well before the whole drip shows the check was cut off by its limit.
  EXPECT_LT(std::chrono::steady_clock::now() - started, whole_drip);

  // A download may take long, but not without moving.
  const std::string package = make_package("1.1.0").substr(0, 150);
  const UpdateOffer update =
      offer("drip", Route{200, package, {}, std::nullopt, drip}, sign(key, package));
  limited.download_stall_time = std::chrono::seconds(1);
  started = std::chrono::steady_clock::now();
  EXPECT_EQ(failure_of([&] { Updater(limited).download_and_install(update, [](const DownloadEvent&) {}); }),
            "The update could not be downloaded: the server took too long.");
  // As with the check, ending early shows the download was stopped rather than waited out.
  EXPECT_LT(std::chrono::steady_clock::now() - started, drip * static_cast<int>(package.size()));
  expect_old_program_kept("a dripping download");
}

TEST(ReleaseClaims, ReadsTheFieldsThePublisherSigns) {
  // Fields are split on spaces and tabs, even doubled ones, and an unknown field such as note is
  // ignored.
  const auto claims = read_release_claims("file:ombrelin-offline  version:1.2.0\ttarget:linux arch:x86_64 note:x");
  EXPECT_EQ(claims.file, "ombrelin-offline");
  EXPECT_EQ(claims.version, "1.2.0");
  EXPECT_EQ(claims.target, "linux");
  EXPECT_EQ(claims.arch, "x86_64");
  const auto bare = read_release_claims("release");
  // A comment with no known field leaves all four empty, not filled with defaults.
  EXPECT_FALSE(bare.file || bare.version || bare.target || bare.arch);
}
