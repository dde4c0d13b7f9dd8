#include "plugins/privacy_plugin/privacy_plugin.hpp"

#include "core/common/aho_corasick.hpp"
#include "core/common/huge_pages.hpp"
#include "core/common/log.hpp"
#include "core/common/string_fill.hpp"
#include "core/compression/slice_profile.hpp"
#include "core/text/ascii.hpp"
#include "core/text/lines.hpp"
#include "core/text/terminal_escapes.hpp"
#include "core/text/utf8.hpp"
#include "core/text/whitespace.hpp"
#include "core/text_slicer/slice.hpp"
#include "core/utils/config_file.hpp"

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <iterator>
#include <mutex>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace brevitron {
namespace {

constexpr float kPrivacyConfidence = 1.0F;
// Fewer labels than this read well enough without a legend.
constexpr std::size_t kLegendMinLabels = 3;
constexpr std::string_view kUserRuleLabel = "[UR]";

// Rule indices in kBuiltinRules as bits, in as many machine words as the
// rules need: a rule added past a word's width costs no rewrite.
constexpr std::size_t kRuleMaskWords = 2;
class RuleMask {
 public:
  constexpr RuleMask() = default;
  static constexpr RuleMask bit(std::size_t i) {
    RuleMask m;
    m.words_[i / 64] = std::uint64_t{1} << (i % 64);
    return m;
  }
  // Rules 0 to n - 1.
  static constexpr RuleMask first(std::size_t n) {
    RuleMask m;
    for (std::size_t w = 0; w < kRuleMaskWords && n > 64 * w; ++w) {
      m.words_[w] = n - 64 * w >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << (n - 64 * w)) - 1;
    }
    return m;
  }

  constexpr bool any() const {
    for (const std::uint64_t w : words_) {
      if (w != 0) return true;
    }
    return false;
  }
  constexpr bool none() const { return !any(); }
  constexpr bool has(std::size_t i) const { return ((words_[i / 64] >> (i % 64)) & 1U) != 0; }
  // The lowest rule held; only for a mask that holds one.
  constexpr std::size_t lowest() const {
    std::size_t w = 0;
    while (words_[w] == 0) ++w;
    return 64 * w + static_cast<std::size_t>(std::countr_zero(words_[w]));
  }
  constexpr RuleMask without_lowest() const {
    RuleMask m = *this;
    std::size_t w = 0;
    while (w < kRuleMaskWords && m.words_[w] == 0) ++w;
    if (w < kRuleMaskWords) m.words_[w] &= m.words_[w] - 1;
    return m;
  }
  // Every rule before the highest one held (none for an empty mask).
  constexpr RuleMask below_highest() const {
    RuleMask m;
    std::size_t w = kRuleMaskWords;
    while (w > 0 && words_[w - 1] == 0) --w;
    if (w == 0) return m;
    m.words_[w - 1] = std::bit_floor(words_[w - 1]) - 1;
    for (std::size_t lower = 0; lower + 1 < w; ++lower) m.words_[lower] = ~std::uint64_t{0};
    return m;
  }

  constexpr RuleMask& operator|=(const RuleMask& o) {
    for (std::size_t w = 0; w < kRuleMaskWords; ++w) words_[w] |= o.words_[w];
    return *this;
  }
  constexpr RuleMask& operator&=(const RuleMask& o) {
    for (std::size_t w = 0; w < kRuleMaskWords; ++w) words_[w] &= o.words_[w];
    return *this;
  }
  friend constexpr RuleMask operator|(RuleMask a, const RuleMask& b) { return a |= b; }
  friend constexpr RuleMask operator&(RuleMask a, const RuleMask& b) { return a &= b; }
  constexpr RuleMask operator~() const {
    RuleMask m;
    for (std::size_t w = 0; w < kRuleMaskWords; ++w) m.words_[w] = ~words_[w];
    return m;
  }
  constexpr bool operator==(const RuleMask&) const = default;

 private:
  std::array<std::uint64_t, kRuleMaskWords> words_{};
};

// One built-in rule. Every match holds one of its `words` (in any ASCII case
// unless `exact_case`): the text is searched for all rules' words in one
// pass, and a rule's expression runs only where one of its words occurs. A
// match starts on the line of its word, since nothing before the word in any
// rule may be blank; but "\s" spans line breaks, so a match can go on over
// blank lines and up to `later_lines` more lines that hold its later parts
// (a separator, "bearer", the value). The expression is compiled when the
// rule is first needed (see rule_pattern).
//
// Most rule words also occur in text that holds no secret ("key" and "token"
// in class names and compiler messages, "://" in web addresses), and running
// an expression around each such word costs far more than the word search.
// So `after` says what every match holds right after its word, where a rule
// has such a part: a word without it is passed over.
enum class After : std::uint8_t {
  kAnything,
  // Key characters, an optional quote, white space, then ":" or "=".
  kAssignment,
  // A user part of characters other than "@", "/" and white space, then "@".
  kCredentials,
};

struct BuiltinRule {
  Regex (*compile)();
  std::string_view replacement;
  std::span<const std::string_view> words;
  bool exact_case;
  std::uint8_t later_lines;
  After after;
};

constexpr std::string_view kPrivateKeyWords[] = {"PRIVATE KEY"};
constexpr std::string_view kAwsSecretWords[] = {"secret"};
// Long-term (AKIA) and temporary (ASIA) access key IDs.
constexpr std::string_view kAwsIdWords[] = {"AKIA", "ASIA"};
// Personal access, OAuth, user-to-server, server-to-server, refresh and fine-grained tokens.
constexpr std::string_view kGithubWords[] = {"ghp_", "gho_", "ghu_", "ghs_", "ghr_", "github_pat_"};
constexpr std::string_view kBearerWords[] = {"authorization"};
// "eyJ" is the base64url form of the header's opening `{"`.
constexpr std::string_view kJwtWords[] = {"eyJ"};
constexpr std::string_view kUriWords[] = {"://"};
constexpr std::string_view kModelKeyWords[] = {"key", "token"};
constexpr std::string_view kBareModelKeyWords[] = {"sk-"};
// "pass" counts as a secret's name only as its last word ("DB_PASS", "pass = …"),
// and alone only in small letters: "PASS: TestName" is a test runner's verdict.
// npm's "_auth" holds a login in base64 (also set from the environment as
// "npm_config__auth"), yarn's "npmAuthIdent" a user and password.
constexpr std::string_view kSecretWords[] = {"key", "token",      "secret", "password", "passwd",
                                             "pwd", "passphrase", "pass",   "_auth",  "authident",
                                             "auth_ident", "auth-ident"};
// A flag may name what the secret is for ("--admin-password", "--db_token").
constexpr std::string_view kSecretFlagWords[] = {"--api",      "--token",   "--secret", "--password",
                                                 "--client",   "--private", "-password", "_password",
                                                 "-passwd",    "_passwd",   "-passphrase", "_passphrase",
                                                 "-token",     "_token",    "-secret",  "_secret",
                                                 "-key",       "_key"};
// The words a secret's name holds where a configuration file names it apart
// from its value (an XML element or attribute, a name/value pair, a key whose
// value stands on the next line).
constexpr std::string_view kSecretNameWords[] = {"passw", "pwd", "passphrase", "token", "secret", "key", "pass"};
constexpr std::string_view kNameValueWords[] = {"name"};
// A private key given base64-encoded as one value (a kubeconfig's user, a TLS secret).
constexpr std::string_view kEncodedKeyWords[] = {"client-key-data", "tls.key", "ssh-privatekey"};
// A registry login or a database shell that takes its password after "-p".
constexpr std::string_view kLoginWords[] = {"login", "mongo", "sshpass"};
constexpr std::string_view kSlackWords[] = {"xox", "hooks.slack.com"};
constexpr std::string_view kAzureWords[] = {"accountkey", "sharedaccess", "sig="};
constexpr std::string_view kPackageTokenWords[] = {"npm_", "pypi-Ag"};
// GitLab's tokens (personal, deploy, runner, trigger, job and OAuth ones,
// and a runner's registration token), Stripe secret, restricted and webhook
// keys, Hugging Face tokens, Shopify app tokens, DigitalOcean and Doppler
// tokens, Google OAuth access and refresh tokens and client secrets, Slack
// app tokens, Docker Hub and Vault tokens, age secret keys, and the API
// keys and tokens of Postman, Linear, Sentry (organisation and user), Grafana
// (service account and cloud), New Relic, Figma, Supabase, Databricks, Pulumi,
// Atlassian and Terraform Cloud, each in the shape its vendor issues.
constexpr std::string_view kServiceTokenWords[] = {
    "glpat-",  "gldt-",   "glrt-",   "glptt-",   "glcbt-",    "gloas-",   "GR1348941", "sk_live_",
    "sk_test_", "rk_live_", "rk_test_", "whsec_",   "hf_",       "shpat_",   "shpss_",    "shpca_",
    "shppa_",  "dop_v1_", "doo_v1_", "dor_v1_",  "dp.st.",    "dp.ct.",   "dp.sa.",    "ya29.",
    "1//0",    "GOCSPX-", "xapp-",   "dckr_pat_", "hvs.",     "AGE-SECRET-KEY-1",
    "PMAK-",   "lin_api_", "sntrys_", "sntryu_", "glsa_",     "glc_",     "NRAK-",     "figd_",
    "sbp_",    "dapi",    "pul-",    "ATATT3",   ".atlasv1."};
// A login file's entry ("machine host login user password pw").
constexpr std::string_view kNetrcWords[] = {"machine"};
// The MySQL clients take a password glued to "-p".
constexpr std::string_view kMysqlWords[] = {"mysql", "mariadb"};
// A registry login in a container tool's config file.
constexpr std::string_view kRegistryAuthWords[] = {"\"auth\""};
// A version-control client's saved login: the key "password" on a line of its
// own, the value's length ("V 12"), then the value.
constexpr std::string_view kSavedLoginWords[] = {"password"};
constexpr std::string_view kUserFlagWords[] = {"-u", "--user", "--proxy-user"};
constexpr std::string_view kTelegramWords[] = {"bot"};
constexpr std::string_view kCookieWords[] = {"set-cookie"};
constexpr std::string_view kRequestCookieWords[] = {"cookie"};
// A connection string's password ("…;Password=a,b;…").
constexpr std::string_view kConnectionPasswordWords[] = {"password", "pwd"};
// A login file's entry over several lines ("machine host" / "login user" / "password pw").
constexpr std::string_view kNetrcLinesWords[] = {"machine"};
// A PHP constant ("define('DB_PASSWORD', '…')"), as a web application's configuration sets it.
constexpr std::string_view kDefineWords[] = {"define"};
// A generated password resource in an infrastructure tool's state.
constexpr std::string_view kGeneratedPasswordWords[] = {"random_password"};
// A bare "key" under a section named for what the key signs or encrypts
// ("Jwt": {"Key": …}, "jwt:" / "  key: …", "[jwt]" / "key = …").
constexpr std::string_view kSectionKeyWords[] = {"jwt", "signing", "crypt", "hmac", "webhook"};
constexpr std::uint8_t kSectionKeyLines = 24;
// A yarn v1 rc file's registry login: `"//host/:_authToken" "…"`, written without a separator.
constexpr std::string_view kRcLoginWords[] = {"_auth", "_password"};
// A value marked sensitive, or given to a secret's name in an object of its own.
constexpr std::string_view kSensitiveValueWords[] = {"\"sensitive\"", "\"value\"", "passw", "token", "secret"};
constexpr std::uint8_t kSensitiveValueLines = 8;
// The members of an object or block named for the tokens it holds, keyed by
// host or by use: a package manager's auth file ('"github-oauth": {"github.com": "…"}')
// and a service mesh agent's ACL tokens ('tokens {' / 'agent = "…"').
constexpr std::string_view kTokenMapWords[] = {"oauth", "token"};
constexpr std::uint8_t kTokenMapLines = 12;
// A web server's directive that sets a request's credentials: `Authorization "Basic …"`.
constexpr std::string_view kHeaderDirectiveWords[] = {"authorization \""};
// The directives that set a request's header on its way upstream.
constexpr std::string_view kUpstreamHeaderWords[] = {"proxy_set_header", "grpc_set_header", "requestheader"};
// A key-value store's monitor that logs in to the stores it watches.
constexpr std::string_view kMonitorAuthWords[] = {"auth-pass"};
// A printed dump of a PHP value ('["password"]=>' / 'string(9) "…"').
constexpr std::string_view kValueDumpWords[] = {"]=>"};
// An authorization code in a redirect to a client or in its token request.
constexpr std::string_view kAuthCodeWords[] = {"code="};
// The lines after its word that the field table's and the generated password's rules may reach.
constexpr std::uint8_t kFieldTableLines = 64;
constexpr std::uint8_t kGeneratedPasswordLines = 40;
// The rule under the heading of a table of fields and values ("Key  Value" / "---  -----").
constexpr std::string_view kFieldTableWords[] = {"-----"};
// A database statement that sets a user's password.
constexpr std::string_view kStatementPasswordWords[] = {"password", "identified"};
// A call reading a variable of the environment, with a default.
constexpr std::string_view kEnvDefaultWords[] = {"env(", "env (", "environ.get", "fetch("};
// A key-value store's own settings and its client's password flag.
constexpr std::string_view kStorePasswordWords[] = {"requirepass", "masterauth"};
constexpr std::string_view kStoreClientWords[] = {"redis-cli"};
constexpr std::string_view kStoreAuthWords[] = {"auth "};
// A key-value store's user list: "user name on >password".
constexpr std::string_view kStoreUserWords[] = {" on >"};
// A password hash as a web server's password file and the system's shadow file hold it.
constexpr std::string_view kPasswordHashWords[] = {"$apr1$", "$2y$", "$2b$", "$2a$", "$5$", "$6$", "$y$", "{SHA}"};
constexpr std::string_view kMaskWords[] = {"::add-mask::"};
// A password file line names a port or "*" for any; the usual ports stand for the rest.
constexpr std::string_view kPgpassWords[] = {":*:", ":5432:", ":5433:", ":6432:"};
constexpr std::string_view kServiceKeyWords[] = {"SG.", "AIza"};
constexpr std::string_view kPuttyWords[] = {"Private-Lines"};
// A setting whose value follows its name at a line's start, each word
// written as the setting names it: a secret's name in a common word would
// start the rule's expression in most texts.
constexpr std::string_view kLineSettingWords[] = {"rootpw",   "bindpw",         "password ", "password\t",
                                                  "userpassword:", "sqlconnectinfo", "env[",      "auth_pass",
                                                  "authpass", "secret \"",       "=aq",       "= aq"};
// A user list of a connection pooler ('"user" "password"' alone on a line),
// a mail relay's password map ("[smtp.example.com]:587 user:password"), and
// a wireless network's pre-shared key and WEP keys.
constexpr std::string_view kUserListWords[] = {"\" \"", "]:", "psk", "wep_key"};
constexpr std::string_view kDirectoryToolWords[] = {"ldap"};
// A VPN client's login written inline, and a tuple of an Erlang configuration ("{default_pass, <<"…">>}").
constexpr std::string_view kBlockLoginWords[] = {"<auth-user-pass>", "{pass", "_pass,", "_password,", "{secret", "_secret,"};

constexpr std::size_t kPrivateKeyRule = 0;

constexpr std::size_t kRuleCount = 67;
static_assert(kRuleCount <= 64 * kRuleMaskWords, "the rule mask holds a bit per rule");
constexpr RuleMask kAllRules = RuleMask::first(kRuleCount);

// Parts the rules share. A quote may stand escaped, once or more, when the
// text is JSON inside a JSON string, or written as the six-character escape
// of its code point (as some JSON writers escape every quote); its
// backslashes are taken from the first of their run only, so a long run of
// them costs one scan, not one per backslash. A separator stays on its line.
#define BREVITRON_QUOTE R"((?:(?<!\\)(?:\\*+["']|\\++u00(?:22|27)))?)"
// Keys named for what they sign, encrypt or authenticate ("SigningKey",
// "hmac_key", "JWT_SIGNING_KEY", "encryption.key"). A key of no such kind
// ("primary_key", "sort_key", "key") names no secret.
// The macros below spell the same list out, so that each stays a run of
// string literals alone (as the tests' pattern scanner reads them).
#define BREVITRON_KEY_NAMES \
  R"((?:signing|encryption|decryption|master|shared|hmac|app|auth|crypto|cipher|aes|jwt|webhook|storage|subscription|account|session)[_.-]?key)"
// The sections whose bare "key" is a secret: named for what it signs or
// encrypts, with a suffix of settings
// ("JwtSettings", "jwt_auth", "SigningKeys").
#define BREVITRON_SECTION_NAMES \
  R"((?:jwt|signing|encryption|decryption|hmac|crypto|webhooks?)(?:[_-]?(?:settings|options|config|configuration|auth|authentication|bearer|tokens?|keys?))?)"
// What a value is when it is plainly no secret: a number, a constant, a type
// name ("token: str"), a placeholder, a name of letters (and hyphens:
// "is-password-complexity-required") that holds a secret
// word itself ("passwd = passwd", "tokeneater=printtoken", "proxy_pass =
// p_pass", a parameter's type "private_key: PrivateKey"), also as an
// instance's variable ("@proxy_pass"), a chain of names
// in small letters ("node.value"; a token of several base64 parts has
// capitals, and one that a ";" ends may be a connection string's password),
// or a call, index or attribute expression of code (a name or an attribute
// chain that an operator between blanks follows: "size / 4",
// "m.original_tokens > n"; a ";" is no sign of code, since connection strings
// end their values with one), a grammar rule's repetition ("token = 1*tchar"),
// or a name of one to three small letters given to a key in an assignment
// spaced as code is ("token = v"; "password=x" stays a value). So are a word
// that says what kind of secret is meant ("token: refresh"), an expression
// that a keyword of code starts ("await getToken()", "new Hasher()"), a
// constant in capitals ("token=EOF"), an enum member ("Kind.PASSWORD") or a
// generic type ("Option<SigningKey>"), code of a C-like language (a name
// its namespace qualifies, "std::uint8_t"; a template's call,
// "static_cast<int>(n)"; a statement that gives a name or a member its value,
// "token = scratch_;" spaced as code is, or the other branch of a choice,
// "boundary ? token : prefix);", a name in small letters; a name of small
// letters and underscores that ends a statement or a call before a closing
// quote, as a comment or a string quotes code ('"token = scratch_;"',
// '"update(MaxPasswordAge=pw_max_age)"'); the range of a loop,
// "for (auto token : listed)"; a negated call, "!has_token(text)"; a
// number with its type's suffix or an exponent, "1.0F", "128e3"; a
// module's constant, "_gpgme.GPGME_IMPORT_SECRET"; a generic type that
// opens its brackets, "dict["), the word "value" an example
// writes for one, a machine's architecture (or "all") after a package's name
// ("libsecret-1-0:amd64"), the sources of a name service's database
// ("passwd: files"), a
// time, an ARN and a header's name ("X-API-Key"). So are a number in hex
// with its sign ("-0x3f879678"), a constant whose name opens with an
// underscore ("_UNSET") and a type assertion of Go ("child.(tokenNode)"). A call of a bare name counts
// as one only when it is closed on its line or a quote, a blank or the line's
// end follows its "(", or, where the name is in small letters (camel case
// too), a first argument and its comma ("parallel_road(reader, seed,"
// continued on the next line): a "(" inside a generated password is no
// call. So is
// a placeholder a template or an example leaves for the user to replace
// ("changeme", "your-api-key"), and a statement of code after a colon
// ("if kind == tokenize.NEWLINE: break"), a parameter's type that closes
// its list ("tokens: ParseResults)", "token: tokenize.TokenInfo)"), a
// command of a shell's verb-noun form ("Get-AnsibleParam -obj …"), a word
// of prose that only starts a phrase ("reference token: the" before a line
// break) and "typename" opening a type. A value starting at
// `(?=[A-Za-z0-9_-])` that one of these takes whole is left alone. Each
// look-ahead stops at the end of its name, so none rescans a long value.
#define BREVITRON_PLAIN_VALUE                                                                      \
  R"((?!(?:-?[0-9][0-9.]*+(?:e[-+]?[0-9]++)?[flu]{0,3}|-?0x[0-9a-f]++|-++|true|false|null|none|nil|undef|undefined|yes|no|on|off|x{3,}|value|all|amd64|arm64|i386|armhf|armel|ppc64el|s390x|riscv64|x86_64|aarch64|unsigned|signed|char|short|long|double|void|size_t|files|compat|systemd|sss|str|string|bytes|int|integer|float|number|bool|boolean|object|any|dict|list|refresh|access|bearer|basic|digest|session|oauth2?|opaque|required|optional|hidden|masked|redacted|filtered|sensitive|changeme|change[-_]me|replace[-_]?me|your[-_][A-Za-z_-]*+|placeholder|dummy|break|continue|return|the|this|that|these|those)(?![^\s,"'`}\];)\\])))" \
  R"((?!(?:await|new|yield|typeof|async|lambda|not|typename)\h))"                                               \
  R"((?!(?<=:\h)(?-i:_?[A-Z][A-Za-z0-9_]*+|[a-z_][a-z0-9_]*+(?:\.[a-z_][a-z0-9_]*+)*+\.[A-Z][A-Za-z0-9_]*+)\)))"                    \
  R"((?!(?-i:(?:Get|Set|New|Read|ConvertTo|ConvertFrom|Import|Export|Invoke|Test|Select|Join|Format|Out|Add|Remove)-[A-Z][A-Za-z]++)(?=\h|$)))"    \
  R"((?!(?-i:[A-Z][A-Za-z0-9_]*+<[A-Za-z0-9_:&, ]*+(?:<[A-Za-z0-9_:&, ]*+>[A-Za-z0-9_:&, ]*+)*+>)(?![^\s,"'`}\];)\\])))"                                               \
  R"((?!(?-i:_?[A-Z][A-Z_]*+|[A-Z][a-z]++(?:[A-Z][a-z]*+)*+(?:\.[A-Za-z_]++)++)(?![^\s,"'`}\];)\\])))"    \
  R"((?![0-9]{4}-[0-9]{2}-[0-9]{2}|arn:|(?-i:X-[A-Z][A-Za-z]*+(?:-[A-Z][A-Za-z]*+)*+)(?![^\s,"'`}\];)\\])))" \
  R"((?!(?=@?[A-Za-z_-]*+(?![^\s,"'`}\];)\\]))@?[A-Za-z_-]*?(?:token|secret|passw(?:or)?d|pwd|passphrase|_pass|)"                 \
  R"((?:signing|encryption|decryption|master|shared|hmac|app|auth|crypto|cipher|aes|jwt|webhook|storage|subscription|account|session|private|public|api)[_.-]?key)))" \
  R"((?!(?:~|\.{1,2})?/(?:[A-Za-z0-9_.-]++/)++[A-Za-z0-9_.-]*?\.(?:pem|key|crt|cer|p12|pfx|jks|json|der|asc|gpg|pub|txt)(?![^\s,"'`}\];)\\])))" \
  R"((?!(?-i:[a-z_][a-z0-9_]*+(?:\.[a-z_][a-z0-9_]*+)++)(?![^\s,"'`}\])\\])))"                          \
  R"((?!(?-i:[a-z_][a-z0-9_]*+(?:\.[a-z_][a-z0-9_]*+)*+\.[A-Z][A-Z0-9_]*+|(?:dict|list|set|tuple|frozenset|type|Optional|Union|Callable|Sequence|Mapping|Iterable)\[)(?![^\s,"'`}\])\\])))" \
  R"((?!!?[A-Za-z_$][A-Za-z0-9_$]*+(?:(?:(?:\.|->|::)[A-Za-z_$][A-Za-z0-9_$]*+)++[({\[]|\((?=[^\r\n]*?\)|["'\s]|\z)|\[(?=[^\r\n]*?\])|\{(?=[^\r\n]*?\}))))" \
  R"((?![A-Za-z_$][A-Za-z0-9_$]*+(?:(?:\.|->|::)[A-Za-z_$][A-Za-z0-9_$]*+)*+\h++[-+*/%<>=!&|?]=?\h))" \
  R"((?!(?:self|this|cls|os|env|process|config|settings|options|opts|args|kwargs|params|request|req|ctx)(?:\.|->)))" \
  R"((?![A-Za-z_][A-Za-z0-9_]*+\.\(\*?[A-Za-z_][A-Za-z0-9_.]*+\)))"                                                  \
  R"((?![0-9]++\*))"                                                                                    \
  R"((?!(?-i:[a-z_][a-z0-9_]*+)::[A-Za-z_]|[A-Za-z_][A-Za-z0-9_]*+<[^\r\n]*?>\())"                                  \
  R"((?!(?<=\h=\h)[A-Za-z_$][A-Za-z0-9_$]*+(?:(?:\.|->)[A-Za-z_$][A-Za-z0-9_$]*+)*+;\h*+(?://|`|\r?\n|\z)))"                \
  R"((?!(?<=\h:\h)(?-i:[a-z_]++)\)*+;\h*+(?://|`|\r?\n|\z)))"                                          \
  R"((?!(?-i:[a-z_][a-z_]*+(?:[A-Z][a-z_]++)*+)\([A-Za-z_$][A-Za-z0-9_$]*+,\h))"                \
  R"((?!(?-i:[a-z_][A-Za-z0-9_]*+)\)\h*+(?:\{|`|\r?\n|\z)))"                                                        \
  R"((?!(?<![A-Za-z0-9_.-])(?-i:(?=[a-z]*+_)[a-z_]++)(?:;|\))\h*+["']))"                                               \
  R"((?!(?<=(?<!\\)["'])[^"'\s]*+\h))"                                                                                    \
  R"((?!(?<=\h=\h)(?-i:[a-z_]{1,3})(?![^\s,"'`}\];)\\])))"                                       \
  R"((?!(?<=token\h=\h)(?-i:[A-Z][a-z]++(?:[A-Z][a-z]++)*+)(?![^\s,"'`}\];)\\])))"                           \
  R"((?!(?:(?<=key=)|(?<=key:\h)|(?<=key\h=\h)|(?<=key=["'])|(?<=key["']:\h["']))[A-Za-z0-9._%+-]++@[A-Za-z0-9-]++(?:\.[A-Za-z0-9-]++)++(?![^\s,"'`}\];)\\])))"
// The separator of an assignment. After a colon, a word of letters that more
// words follow is prose or a name ("secrets: from adding providers"; a
// quoted word or an aside may follow it: "Secrets: a ';' that ends"; also
// after commas, "tokens: text, references to", "Secrets: code, times, ARNs
// and", where a flow map's next key would end in a colon), no value
// (in plain quotes, the rules of a quoted value decide);
// nor is a colon that digits and another colon follow, a place in a file
// ("token_store.cpp:12:#include"). A declaration's ":=" counts as "=".
#define BREVITRON_SEPARATOR R"((?:=>?|:=|:(?![0-9]++:)(?!\h*+(?:\\++["'])?[A-Za-z]++(?:,\h*+[A-Za-z]++)*+,?\h++[A-Za-z'"`(])))"
// The blanks after a separator; a tab may stand escaped, as in a JSON string.
// The last word of a secret's name that says the value is something else
// about it: its type, where it is kept, how long it lasts, when it expires
// ("token_expires_at"), an ARN, the header that carries it; or that names a
// tool working on such things ("tokenizer: o200k").
#define BREVITRON_NAME_TAILS                                                                               \
  R"((?<!type|types|kind|count|len|length|size|limit|file|path|dir|name|names|mgr|manager|store|stores|prompt|)" \
  R"(url|uri|endpoint|encryption|policy|id|ids|ttl|expiry|lifetime|timeout|label|labels|field|format|env|var|)" \
  R"(_at|arn|header|headers|expires|version|scope|scopes|issuer|audience|alias|algorithm|rotation|usage|ref|izer|izers|duration|policies|accessor|existingsecret|existing_secret))"
// A secret's name: a run of key characters that holds a secret word, taken
// whole at once (a run full of such words is scanned once, not once per word).
#define BREVITRON_SECRET_NAME                                                                                  \
  R"((?=[A-Za-z0-9_.-]*?(?:api[_-]?key|token|secret|passw(?:or)?d|pwd|passphrase|private[_-]?key|)"                                          \
  R"((?:signing|encryption|decryption|master|shared|hmac|app|auth|crypto|cipher|aes|jwt|webhook|storage|subscription|account|session)[_.-]?key|(?:(?<=[_.-])pass|(?<![A-Za-z0-9_.-])(?-i:pass))(?![A-Za-z0-9_.-])))[A-Za-z0-9_.-]*+)" \
  R"((?<!type|types|kind|count|len|length|size|limit|file|path|dir|name|names|mgr|manager|store|stores|prompt|)"       \
  R"(url|uri|endpoint|encryption|policy|id|ids|ttl|expiry|lifetime|timeout|label|labels|field|format|env|var|)"        \
  R"(_at|arn|header|headers|expires|version|scope|scopes|issuer|audience|alias|algorithm|rotation|usage|ref|izer|izers|duration|policies|accessor|existingsecret|existing_secret))"
// Words after a variable's value that a shell runs as a command
// ("PGPASSWORD=… psql -h db", "TOKEN=… ./deploy.sh", "A=… B=… make"): a
// path, another variable, a program a variable is commonly given to, a flag
// a path or the shell's own punctuation further on; or, after a value that
// holds more than small letters (a generated token, not a passphrase) and
// no bracket or comma, a program's name in small letters ("TOKEN=x9Fk2
// mytool deploy"). Without any
// of them the words are the value's own ("DB_PASSWORD=correct horse battery"
// in an env file).
#define BREVITRON_COMMAND_FOLLOWS                                                                            \
  R"((?=[^\s]*?(?-i:[^a-z\s]))[A-Za-z0-9_.+/=~@%!:^-]++\h++(?-i:[a-z][a-z0-9_.-]++)(?:\h|$)|)"                                         \
  R"([^\s]*+\h++(?:[^\s]*/|[A-Za-z_][A-Za-z0-9_]*+=|(?:sudo|env|exec|nohup|time|bash|sh|zsh|python[0-9.]*+|)"   \
  R"(node|npm|npx|yarn|pnpm|bun|deno|ruby|bundle|rails|rake|php|java|go|cargo|make|cmake|docker|podman|)"       \
  R"(kubectl|helm|terraform|ansible(?:-playbook)?|psql|pg_dump|pg_restore|mysql|mysqldump|mongosh|redis-cli|)"   \
  R"(curl|wget|git|ssh|scp|rsync|aws|gcloud|az|pytest|uvicorn|gunicorn|flask|dotnet|mvn|gradle|echo|printf)"    \
  R"()(?![^\s])|[^\r\n]*?(?:\h--?[A-Za-z]|\h[^\s]*/|[|&;<>`]|\$\()))"
// The last word of a secret's name where the rule's expression is kept
// short: the rules of a few forms of settings run where common words
// occur, and a long name's expression costs each process its compilation.
#define BREVITRON_SHORT_SECRET_NAME \
  R"((?i:passw(?:or)?d|passphrase|secret|pwd|token|(?<![A-Za-z0-9])pass|api[_-]?key|private[_-]?key|secret[_-]?key))"
#define BREVITRON_BLANKS R"((?:\h|\\++t)*+)"
// A placeholder standing for a value in an XML element or attribute ("…",
// "...", "***", "xxx", "[Name]", a label), a variable a build or deployment
// tool fills in ("$(Name)", "#{Name}", "%NAME%"), a program's format
// template ("<password>%s</password>", "{0}"), a flag or a number: no secret.
#define BREVITRON_XML_PLACEHOLDER \
  R"((?!\$\(|#\{|%[A-Za-z_][A-Za-z0-9_.]*+%|(?:\.\.\.|\x{2026}|\*++|x{3,}|\[[A-Za-z_. -]++\]|true|false|null|none|yes|no|[0-9]++|%[sdr]|\{[A-Za-z0-9_]*+\})["'<]))"
// A value left out of an example: an ellipsis ("…", "...") or a run of stars ("***").
#define BREVITRON_LEFT_OUT R"((?:\x{2026}|\.\.\.|\*++))"
// A number or a boolean, which a setting's value may be and a secret is not.
#define BREVITRON_PLAIN_WORD R"((?:true|false|null|none|yes|no|-?[0-9][0-9.]*+))"
// A value up to the end of its word: a quote, a backtick (inline code in
// prose: "(`token=EOF`)"), a comma or a closing bracket ends it, so does a ";" that the next key of a connection string follows
// ("Password=…;TrustServerCertificate=True") or that ends its word (a
// connection string's last ";", a shell command's "export TOKEN=…;"), so does an "&" that the next parameter of a query string follows
// ("access_token=…&page=2"), and so does an escaped quote or line break (with every backslash
// of the escape, taken as one run). It may start with a letter beyond ASCII,
// or with "!", "@" or "*" that no blank or more stars follow ("***" is a
// placeholder; "!Ref" and "!vault" are YAML tags, "!0" and "!1" minified
// code's booleans, "@{" and "@(" a shell script's table and list, no
// value), or with the "+"
// or "/" of base64 that a run of its characters follows (a path's first
// part is short), or that a shorter run ends which holds a capital and a
// digit (a path goes on, or is written in small letters). It may start with
// "%" too, unless it is a format's field ("%s", "%-8v"), a batch file's
// argument ("%1") or variable ("%DB_PASSWORD%"), or a template's ("%(pw)s",
// "%{pw}"); and with "#" that three characters follow, one of them no letter,
// unless it is a colour ("#3366ff") or a template ("#{pw}"): a YAML comment
// holds a blank after its "#", and "#TODO" a word alone.
#define BREVITRON_VALUE R"(((?:[A-Za-z0-9_-]|\p{L}|\+(?=[A-Za-z0-9+/=]{8})|/(?=[A-Za-z0-9+=]{16}|(?-i:(?=[a-z0-9+=]*+[A-Z])(?=[A-Za-z+=]*+[0-9])[A-Za-z0-9+=]{8,}+)(?![^\s,"'`}\];&)\\]))|(?!!(?:Ref|Sub|GetAtt|Join|Select|ImportValue|If|Base64|FindInMap|Split|Cidr|GetAZs|vault|unsafe)\b|![01](?![^\s,"'`}\];&)\\])|@[{(])[!@*](?=[^\s*"'\\])|%(?![-+# 0-9.]*+[sdrvqxXfgeiuoc](?![A-Za-z0-9])|[0-9](?![A-Za-z0-9])|[({]|[A-Za-z_][A-Za-z0-9_.]*+%)(?=[^\s,"'`}\]\\;&])|#(?!\{|[0-9a-f]{3,8}(?![^\s,"'`}\];&)\\]))(?=[^\s,"'`}\]\\;&#]{3})(?=[A-Za-z]*+[^A-Za-z\s,"'`}\]\\;&]))(?:[^\s,"'`}\]\\;&]|;(?!\h*+[A-Za-z][A-Za-z0-9 _.-]*+=|["'`\s]|\z)|&(?!(?:amp;)?[A-Za-z_][A-Za-z0-9_.\[\]-]*+=)|\\++(?!["'nrt]|u00(?:22|27)))*+))"
// A value in quotes runs to its closing quote, blanks, commas, brackets and
// escapes included (a passphrase, a password with "(" or ",", a bytes literal
// "\x8f…"), when it is more than one plain word and more than escapes alone
// ("\\", "\n" are a separator's or a line break's code); a plain word goes by the rules of an unquoted value. A
// placeholder ("${VAR}", "{{ .Values.x }}", "<redacted>", "***", "[FILTERED]",
// "#{ENV}", "%s", "%(pw)s", "%NAME%") stays, and so do one to three signs alone ('["!"]', a comment's
// marker), a format template ("Create-{0}") and prose
// ("Enter your password"); a secret's own word reads as prose only among words of letters alone
// ("API key", "Current password"), not beside a word holding a digit or a sign ("Pg9 secret").
// A shell variable in capitals given a quoted value ("export PGPASSWORD='…'") is given a value
// whatever its words: no message is set so.
#define BREVITRON_QUOTED_BODY(q)                                                                        \
  R"((?<=(?<!\\))" q R"()(?=(?:[^)" q R"(\\\r\n]|\\[^\r\n])++)" q R"()(?!(?:\\[^\r\n])++)" q R"()(?![A-Za-z0-9_-][A-Za-z0-9_.-]*+)" q R"())"  \
  R"((?![$<\[]|%(?:[sdr]|[({]|[A-Za-z_][A-Za-z0-9_.]*+%)|\{\{|#\{|\*++)" q R"(|(?:(?!)" q R"()[[:punct:]]){1,3}+)" q R"(|\.\.\.|\x{2026})(?![^)" q R"(\r\n]*?(?:\{[A-Za-z0-9_]*+\}|%[sd])))"                                              \
  R"((?!(?<!(?-i:[A-Z0-9_])=)" q R"()(?:(?=[A-Za-z\h]*+)" q R"()(?=[^)" q R"(\r\n]*?\h)[^)" q R"(\r\n]*?\b(?:passw\w*|passphrase|token|secret|key)\b|)"  \
  R"((?=[^)" q R"(\r\n]*?\h)[^)" q R"(\r\n]*?\b(?:your|the|is|are|must|enter|invalid|required|please|not|of|to|for|and|with|field|characters?|missing|empty|wrong|incorrect|from|in|on|at|by|an?|this|that|be|will|can|should|if|when|it|use|used|using|set|see|no|new)\b|(?=[^)" q R"(\r\n]*?\h)[^)" q R"(\r\n]*?[.:?])" q R"()))" \
  R"(((?:[^)" q R"(\\\r\n]|\\[^\r\n])++))"
#define BREVITRON_ANY_VALUE \
  R"((?:)" BREVITRON_QUOTED_BODY(R"(")") R"(|)" BREVITRON_QUOTED_BODY("'") R"(|)" BREVITRON_PLAIN_VALUE BREVITRON_VALUE R"())"

// In the order they are applied: the key block first, so its base64 body is
// gone before the token rules look at it; the kinds recognised by their own
// form next; the generic assignment and flag rules last, so a specific label
// wins where both would match. No label holds a character that may start a
// rule's value, so a redacted text stays as it is when redacted again. Every
// rule matches within one line, but for a key block and the two forms that
// write a value on the line after its name (a name/value pair, a YAML key with
// nothing after it): a value never comes from the line after a key otherwise.
constexpr std::array<BuiltinRule, kRuleCount> kBuiltinRules = {{
    // The BEGIN line of a private-key block (PEM, OpenSSH or PGP armour);
    // where the block ends is worked out by private_key_block_end.
    {[] { return Regex(R"(-----BEGIN (?:[A-Z0-9 ]+ )?PRIVATE KEY(?: BLOCK)?-----)"); }, "[PK]", kPrivateKeyWords,
     true, 0, After::kAnything},
    // The body of a PuTTY key file's private part: its lines of base64.
    {[] {
       return Regex(
           R"((?m)(Private-Lines:\h*+[0-9]++\h*+\r?\n)[A-Za-z0-9+/=]++(?=\r?$)(?:\r?\n[A-Za-z0-9+/=]++(?=\r?$))*+)");
     },
     "${1}[PK]", kPuttyWords, true, 64, After::kAnything},
    {[] {
       return Regex(R"((?i)\b((?:aws_?)?secret_?(?:access_?)?key)" BREVITRON_QUOTE R"(\h*[=:]\h*)" BREVITRON_QUOTE
                    R"()([A-Za-z0-9/+=]{24,}))");
     },
     "${1}[AWSKEY]", kAwsSecretWords, false, 0, After::kAssignment},
    {[] { return Regex(R"(\b(?:AKIA|ASIA)[A-Z0-9]{16}\b)"); }, "[AWSID]", kAwsIdWords, true, 0, After::kAnything},
    {[] { return Regex(R"(\b(?:gh[pousr]_[A-Za-z0-9_]{20,}|github_pat_[A-Za-z0-9_]{20,})\b)"); }, "[GHTOK]",
     kGithubWords, true, 0, After::kAnything},
    // The header as written on the wire, as a JSON member or a dict entry,
    // plain or escaped, or in a printed map of header lists ("map[Authorization:[Bearer …]]",
    // '"Authorization": ["Bearer …"]');
    // the token may hold a colon.
    {[] {
       return Regex(R"((?i)(authorization)" BREVITRON_QUOTE R"(\h*[:=]\h*)" BREVITRON_QUOTE
                    R"(\h*(?:\[\h*+)?)" BREVITRON_QUOTE R"(bearer\h+)([A-Za-z0-9._~+/=:-]{8,}))");
     },
     "${1}[BEARER]", kBearerWords, false, 0, After::kAssignment},
    // The other schemes of the same header: base64 of user:password, or a
    // service token, as request traces print them.
    {[] {
       return Regex(R"((?i)(authorization)" BREVITRON_QUOTE R"(\h*[:=]\h*)" BREVITRON_QUOTE
                    R"(\h*(?:\[\h*+)?)" BREVITRON_QUOTE R"((?:basic|token)\h+)([A-Za-z0-9._~+/=:-]{8,}))");
     },
     "${1}[SEC]", kBearerWords, false, 0, After::kAssignment},
    // Started only where no token character stands before "eyJ", so a run of
    // "eyJ-" costs one scan, not one per "eyJ".
    {[] { return Regex(R"((?<![A-Za-z0-9_-])eyJ[A-Za-z0-9_-]{5,}+\.[A-Za-z0-9_-]{5,}+\.[A-Za-z0-9_-]{5,}+)"); },
     "[JWT]", kJwtWords, true, 0, After::kAnything},
    // A driver may follow the scheme ("postgresql+psycopg2"); the password may
    // hold "@", so the credentials run to the last "@" before the host.
    {[] {
       return Regex(
           R"((?i)\b((?:postgres(?:ql)?|mysql|mariadb|mongodb|rediss?|mssql|sqlserver|amqps?)(?:\+[a-z0-9]+)?://)[^\s/@]++@(?:[^\s/@]*+@)*+)");
     },
     "${1}[DBCRED]@", kUriWords, true, 0, After::kCredentials},
    // A password in the address of a web or repository server, as clones,
    // remotes and push errors print it, or of a directory, mail or socket
    // server in a service's settings. The user stays readable; a password
    // an earlier rule has already labelled ("x-access-token:[GHTOK]@") is
    // left as it is, and so is a placeholder ("https://user:…@").
    {[] {
       return Regex(
           R"((?i)\b((?:https?|ftps?|sftp|ssh|git|svn(?:\+ssh)?|ldaps?|smtps?|imaps?|pop3s?|wss?)://[^\s/@:]++:)(?!\[[A-Z]++\]@|(?:\x{2026}|\.\.\.)@)[^\s/@]++@(?:[^\s/@]*+@)*+)");
     },
     "${1}[SEC]@", kUriWords, true, 0, After::kCredentials},
    {[] {
       return Regex(R"((?i)\bsk-(?:proj|ant|svcacct|admin)-[A-Za-z0-9_-]{16,}|\bsk-[A-Za-z0-9]{32,}\b)");
     },
     "[LLMKEY]", kBareModelKeyWords, true, 0, After::kAnything},
    {[] {
       return Regex(R"RE((?i)(\bxox[abposr]-[A-Za-z0-9-]{10,})|(hooks\.slack\.com/(?:services|workflows|triggers)/)[A-Za-z0-9/_-]{16,})RE");
     },
     "${2}[SEC]", kSlackWords, false, 0, After::kAnything},
    {[] {
       return Regex(R"RE((?i)((?:AccountKey|SharedAccessKey|SharedAccessSignature)=|[?&](?:amp;)?sig=)[A-Za-z0-9+/%]{16,}=*+)RE");
     },
     "${1}[SEC]", kAzureWords, false, 0, After::kAnything},
    {[] { return Regex(R"(\bnpm_[A-Za-z0-9]{36}\b|\bpypi-AgE[A-Za-z0-9_-]{40,})"); }, "[SEC]", kPackageTokenWords,
     true, 0, After::kAnything},
    {[] {
       return Regex(
           R"(\bgl(?:pat|dt|rt|ptt|cbt|oas)-[A-Za-z0-9_-]{20,}|\bGR1348941[A-Za-z0-9_-]{20,})"
           R"(|\b[rs]k_(?:live|test)_[A-Za-z0-9]{16,}|\bwhsec_[A-Za-z0-9+/=]{24,}|\bhf_[A-Za-z0-9]{34,}\b)"
           R"(|\bshp(?:at|ss|ca|pa)_[a-fA-F0-9]{32}\b|\bdo[opr]_v1_[a-f0-9]{64}\b|\bdp\.(?:st|ct|sa)\.[A-Za-z0-9._-]{40,})"
           R"(|\bya29\.[A-Za-z0-9_-][A-Za-z0-9._-]{19,}|(?<![A-Za-z0-9:/])1//0[A-Za-z0-9_-]{30,}|\bGOCSPX-[A-Za-z0-9_-]{20,})"
           R"(|\bxapp-[0-9]-[A-Za-z0-9-]{20,}|\bdckr_pat_[A-Za-z0-9_-]{20,}|\bhvs\.[A-Za-z0-9_-]{24,})"
           R"(|\bAGE-SECRET-KEY-1[QPZRY9X8GF2TVDW0S3JN54KHCE6MUA7L]{58}\b)"
           R"(|\bPMAK-[a-f0-9]{24}-[a-f0-9]{34}\b|\blin_api_[A-Za-z0-9]{40}\b|\bsntrys_eyJ[A-Za-z0-9+/=_-]{40,})"
           R"(|\bsntryu_[a-f0-9]{64}\b|\bglsa_[A-Za-z0-9]{32}_[a-f0-9]{8}\b|\bglc_eyJ[A-Za-z0-9+/=_-]{32,})"
           R"(|\bNRAK-[A-Z0-9]{27}\b|\bfigd_[A-Za-z0-9_-]{40,}|\bsbp_[a-f0-9]{40}\b|\bdapi[a-f0-9]{32}(?:-[0-9]++)?\b)"
           R"(|\bpul-[a-f0-9]{40}\b|\bATATT3[A-Za-z0-9_=-]{100,}|\b[A-Za-z0-9]{14}\.atlasv1\.[A-Za-z0-9_-]{60,})");
     },
     "[SEC]", kServiceTokenWords, true, 0, After::kAnything},
    {[] { return Regex(R"((?i)(\bmachine\h++\S++\h++login\h++\S++\h++password\h++)\S++)"); }, "${1}[SEC]",
     kNetrcWords, false, 0, After::kAnything},
    {[] { return Regex(R"(("auth"\h*+:\h*+")[A-Za-z0-9+/]{16,}={0,2}(?="))"); }, "${1}[SEC]", kRegistryAuthWords, true,
     0, After::kAnything},
    {[] { return Regex(R"((?m)(^password\r?\nV [0-9]++\r?\n)[^\r\n]++)"); }, "${1}[SEC]", kSavedLoginWords, true, 2,
     After::kAnything},
    // Within the one command: a pipe, a list or a new line ends it. "-p" alone
    // asks for the password at a prompt and is no secret; a quoted password
    // goes with its quotes.
    {[] {
       return Regex(R"((?i)(\b(?:mysql(?:dump|admin|import|show|check|slap)?|mariadb(?:-?(?:dump|admin|import|show|check|slap))?)\b[^\r\n|;&]*?\h-p)(?!\[[A-Z]++\])(?:'[^'\r\n]*+'|"[^"\r\n]*+"|[^\s"'-][^\s"']*+))");
     },
     "${1}[SEC]", kMysqlWords, false, 0, After::kAnything},
    {[] { return Regex(R"(\bSG\.[A-Za-z0-9_-]{16,}\.[A-Za-z0-9_-]{16,}|\bAIza[0-9A-Za-z_-]{35})"); }, "[SEC]",
     kServiceKeyWords, true, 0, After::kAnything},
    {[] { return Regex(R"((bot[0-9]{6,}:)[A-Za-z0-9_-]{30,})"); }, "${1}[SEC]", kTelegramWords, true, 0,
     After::kAnything},
    // The cookie a response sets (the first name=value pair of the header).
    // A value of a short word of small letters or of digits is an example in
    // prose ("Set-Cookie: fig=newton"), not a session's secret.
    {[] {
       return Regex(R"((?i)(set-cookie)" BREVITRON_QUOTE R"(\h*:\h*)" BREVITRON_QUOTE
                    R"(\h*[^=;\s"'\\]++=)(?!(?-i:[a-z]{1,12}|[0-9]++)(?![^;\s"'\\]))[^;\s"'\\]++)");
     },
     "${1}[SEC]", kCookieWords, false, 0, After::kAnything},
    // The value follows the command at once and runs to the line's end, or
    // to the closing quote when the line stands in a string. A variable
    // ("::add-mask::$TOKEN") is an example of the command, no value, and so
    // is the command quoted in prose with a blank after it ("`::add-mask::`,
    // on that line", a commit's subject "document ::add-mask:: value usage").
    {[] {
       return Regex(
           R"((?|(?<=')(::add-mask::)(?![$%`\s"'\[])[^\r\n'\\]++|(::add-mask::)(?![$%`\s"'\[])[^\r\n"\\]++))");
     },
     "${1}[SEC]", kMaskWords, true, 0, After::kAnything},
    // The cookies a request sends: each value but a short word of small
    // letters or digits ("theme=dark"), which says what it is, and the
    // attributes a response gives a cookie ("Path=/cookie").
    {[] {
       return Regex(R"RE((?i)(?:((?<![-\w])cookie)RE" BREVITRON_QUOTE R"RE(\h*+:\h*+)RE" BREVITRON_QUOTE
                    R"RE(\h*+)|\G(;\h*+))((?:(?:(?:path|domain|expires|max-age|samesite|version|comment|priority)=[^;\s"'\\]*+|[^=;\s"'\\]++=(?-i:[a-z]{1,12}|[0-9]++)(?=[;\s"'\\]|\z));\h*+)*+(?!(?:path|domain|expires|max-age|samesite|version|comment|priority)=)[^=;\s"'\\]++=)(?!(?-i:[a-z]{1,12}|[0-9]++)(?![^;\s"'\\]))(?!\[[A-Z]++\])[^;\s"'\\]++)RE");
     },
     "${1}${2}${3}[SEC]", kRequestCookieWords, false, 0, After::kAnything},
    // A connection string ends each value with ";", so a comma belongs to the
    // password; elsewhere a comma ends a value, as JSON and flow lists write it.
    // Where the string stands in JSON, a quote in the password is escaped
    // ("Password=ab\"cd;"): the value runs on to the ";" or the string's end.
    {[] {
       return Regex(R"((?i)((?<=[;"'])(?:password|pwd)=)(?!\[[A-Z]++\])(?:[^;"'\s,]*+,[^;"'\s]*+(?=;)|(?=[^;"'\s\\]*+\\["'][^;"'\s\\])(?:[^;"'\s\\]|\\["'](?=[^;"'\s\\]))++(?=;|["'])))");
     },
     "${1}[SEC]", kConnectionPasswordWords, false, 0, After::kAssignment},
    // A login file's entry written over lines, its password on a line of its own.
    {[] {
       return Regex(
           R"((?im)^(\h*+machine\h++\S++(?:\h++(?:login|account|port)\h++\S++)*+\h*+\r?\n(?:\h*+(?:login|account|port)\h++\S++(?:\h++(?:login|account|port)\h++\S++)*+\h*+\r?\n){0,3}\h*+password\h++)(?!\[[A-Z]++\])\S++)");
     },
     "${1}[SEC]", kNetrcLinesWords, false, 4, After::kAnything},
    // A constant named for a secret, or one of a web application's keys and salts ("AUTH_KEY", "NONCE_SALT").
    {[] {
       return Regex(R"((?i)(\bdefine\h*+\(\h*+(["'])(?:)" BREVITRON_SECRET_NAME
                    R"(|(?-i:(?:[A-Z0-9]++_)++(?:KEY|SALT)))\2\h*+,\h*+(["']))(?!\3)(?!\[[A-Z]++\])(?!)" BREVITRON_LEFT_OUT R"(\3)(?:(?!\3)[^\r\n\\]|\\.)++(?=\3))");
     },
     "${1}[SEC]", kDefineWords, false, 0, After::kAnything},
    {[] {
       return Regex(R"((?im)((?:^\h*+|\bconfig\h++set\h++)(?:requirepass|masterauth)\h++)(?:"[^"\r\n]++"|'[^'\r\n]++'|(?!\[[A-Z]++\])[^\s"']\S*+))");
     },
     "${1}[SEC]", kStorePasswordWords, false, 0, After::kAnything},
    // The key-value store's AUTH command, at its client's prompt ("6379> AUTH …",
    // a user's name may come first) or at the start of a line; a mechanism's name
    // alone ("AUTH LOGIN") is none.
    {[] {
       return Regex(R"((?m)((?:^\h*+(?-i:AUTH)|(?<=[0-9a-z]>)\h*+(?i:auth))\h++(?:[^\s"'>]++\h++(?=\S))?)(?!\[[A-Z]++\])(?!(?-i:[A-Z][A-Z0-9-]*+)\h*+$)("[^"\r\n]*+"|'[^'\r\n]*+'|[^\s"']++)(?=\h*+$))");
     },
     "${1}[SEC]", kStoreAuthWords, false, 0, After::kAnything},
    // The options before the password are looked for over a command's length,
    // so a line of many commands costs no scan per command to its end. Here
    // and in the user list below, a backtick ends the value (inline code in
    // prose: "`redis-cli -a …`;") and a placeholder ("…") is none.
    {[] {
       return Regex(R"((?i)(\bredis-cli\b[^\r\n|;&]{0,256}?\h(?:-a|--pass)\h++)(?![$-])(?!\[[A-Z]++\])(?!)" BREVITRON_LEFT_OUT R"((?![^\s`]))(?:'[^'\r\n]*+'|"[^"\r\n]*+"|[^\s"'`][^\s"'`]*+))");
     },
     "${1}[SEC]", kStoreClientWords, false, 0, After::kAnything},
    {[] {
       return Regex(R"((?i)(\b(?:user|acl\h++setuser)\h++\S++\h++(?:[^\s>]\S*+\h++)*?>)(?!\[[A-Z]++\])(?!)" BREVITRON_LEFT_OUT R"((?![^\s`]))[^\s`]++)");
     },
     "${1}[SEC]", kStoreUserWords, false, 0, After::kAnything},
    // user:hash at the start of a line; the user stays.
    {[] {
       return Regex(R"((?m)^([^:\s]++:)(?:\$(?:apr1|2[aby]|[56]|y)\$[^:\s]++|\{SHA\}[A-Za-z0-9+/=]++))");
     },
     "${1}[SEC]", kPasswordHashWords, true, 0, After::kAnything},
    // host:port:database:user:password, as a line of the file or quoted in a
    // message; a colon in the password is escaped, so a line of more fields
    // (the system's password database: "root:*:20228:0:99999:7:::") is none.
    {[] { return Regex(R"((?<![^\s"'=])((?:[^:\s"'\\=]|\\.)++:(?:[0-9]++|\*):(?:[^:\s\\]|\\.)++:(?:[^:\s\\]|\\.)++:)(?:[^:\s"'\\]|\\[:\\])++(?![^\s"'\\]))"); },
     "${1}[SEC]", kPgpassWords, true, 0, After::kAnything},
    // An XML element named for a secret (a build tool's settings.xml:
    // "<password>…</password>"), up to its closing tag.
    {[] {
       return Regex(R"((?i)(<()" BREVITRON_SECRET_NAME R"()(?:\h[^<>\r\n]*+)?>)(?!\$\{|\{\{|<))" BREVITRON_XML_PLACEHOLDER R"([^<\r\n]++(?=</\2>))");
     },
     "${1}[SEC]", kSecretNameWords, false, 0, After::kAnything},
    // An attribute named for a secret whose value holds a backslash (a
    // Windows path, 'password="C:\pw\"'): XML escapes nothing with it, so the
    // value ends at the first quote that matches its opening one, and the
    // attributes after it stay.
    {[] {
       return Regex(R"((?i)(<[A-Za-z][\w:.-]*+(?:\h++[\w:.-]++\h*+=\h*+(?:"[^"<>\r\n]*+"|'[^'<>\r\n]*+'))*?\h++)" BREVITRON_SECRET_NAME
                    BREVITRON_NAME_TAILS R"(\h*+=\h*+(["']))(?=[^"'<\r\n]*?\\)(?:(?!\2)[^<\r\n])++(?=\2))");
     },
     "${1}[SEC]", kSecretNameWords, false, 0, After::kAnything},
    // A setting named by a key or name attribute, its value in a value
    // attribute ('<add key="DbPassword" value="…"/>'), the element's text
    // ('<entry key="db.password">…</entry>', '<property name="password">…')
    // or a value element on the next line, as .NET settings write it
    // ('<setting name="SigningKey" serializeAs="String">' / '<value>…</value>').
    // The text runs to a closing tag: what stands between the setting and
    // another element's opening tag is prose about them, no value.
    {[] {
       return Regex(R"((?i)\b(?:key|name)\h*=\h*(["']))" BREVITRON_SECRET_NAME
                    R"(\1(?:\h++value\h*=\h*(["'])\K(?!\$\{|\{\{|\2))" BREVITRON_XML_PLACEHOLDER
                    R"((?:(?!\2)[^\r\n])++(?=\2)|[^<>\r\n]*+>(?:\h*+\r?\n\h*+<value>)?\K(?!\$\{|\{\{|<))" BREVITRON_XML_PLACEHOLDER
                    R"([^<\r\n]++(?=</)))");
     },
     "[SEC]", kSecretNameWords, false, 1, After::kAnything},
    // A name/value pair whose name is a secret's or an authorization
    // header's, on one line or the value on the next: container env lists
    // ("- name: DB_PASSWORD" / "value: …"), task definitions, recorded
    // requests. A quoted value runs to its closing quote, a plain one to the
    // end of its line; a placeholder ("…", "...", "***") is none, here and in
    // a PHP constant, and so is a number or a boolean ('<option
    // name="allow_extra_pp_tokens" value="true" />'). A name whose last word
    // says what else it holds ("token_type") names no secret here either.
    {[] {
       return Regex(R"((?i)(?:(?<=["'])|\b)name["']?\h*+[:=]\h*+(["']?)(?:)" BREVITRON_SECRET_NAME BREVITRON_NAME_TAILS
                    R"(|(?:proxy-)?authorization|cookie)\1\h*+,?\h*+(?:\r?\n\h*+)?\K((?:-\h++)?["']?value["']?\h*+[:=]\h*+))"
                    R"((?:(["'])(?!\$|\{\{|\3)(?!(?:)" BREVITRON_LEFT_OUT R"(|)" BREVITRON_PLAIN_WORD R"()\3)(?:(?!\3)[^\r\n\\]|\\.)++(?=\3)|)"
                    R"((?![$"'\[{|>#\s])(?!(?:)" BREVITRON_LEFT_OUT R"(|)" BREVITRON_PLAIN_WORD R"()(?![^\s,}]))[^\r\n]*?(?=\h*+(?:\h#|[,}]|\r?\n|\z))))");
     },
     "${2}${3}[SEC]", kNameValueWords, false, 1, After::kAnything},
    // A key with nothing after it on its line and its value alone on the
    // next, indented (a YAML plain or block value): the label is quoted, so
    // it stays a string. An XML element there ("<password>${env.X}</password>"
    // under a heading "secrets:") is the next document's line, no value.
    {[] {
       return Regex(R"((?im)^(\h*+(?:-\h++)?(["']?))" BREVITRON_SECRET_NAME
                    R"(\2:\h*+(?:[|>][-+]?\h*+)?\r?\n\h++)(?![-#]|\$\{|\{\{|[^\r\n]*?:(?:\h|$)|<[A-Za-z][^<>\r\n]*+>[^<\r\n]*+</)[^\s"'][^\r\n]*?(?=\h*+(?:\r?\n|\z)))");
     },
     "${1}'[SEC]'", kSecretNameWords, false, 1, After::kAnything},
    // A private key in base64 as one value (a kubeconfig's client key, a TLS secret).
    {[] {
       return Regex(R"((?i)((?:client-key-data|tls\.key|ssh-privatekey)["']?\h*+[:=]\h*+["']?)[A-Za-z0-9+/]{16,}+[A-Za-z0-9+/=]*+)");
     },
     "${1}[PK]", kEncodedKeyWords, false, 0, After::kAnything},
    // The password after "-p" of a registry login or a document database's
    // shell, and sshpass's, which stands first ("sshpass -p pw ssh host"): a
    // small word there that another follows, no command, is prose ("sshpass
    // -p before a backtick" in a commit's subject), and so is punctuation; after
    // a login's "-p", three small words in a row are ("az login -p and keys
    // whose …"), where a host or an option would follow a password.
    {[] {
       return Regex(
           R"((?i)(\b(?:(?:docker|podman|buildah|nerdctl|skopeo|oras|az|helm\h++registry)\h++login|mongo(?:sh|dump|restore|export|import)?)\b[^\r\n|;&]*?\h-p\h++(?!(?-i:[a-z]++\h++[a-z]++\h++[a-z]++)\b(?![.:/-]))|\bsshpass\h++-p\h*+(?!(?-i:[a-z]++)\h++(?!(?:ssh|scp|sftp|rsync|rsh|mosh|git|ansible[a-z-]*+)\b)(?-i:[a-z]++)\b))(?![$`,;.)\]-])(?:'[^'\r\n]*+'|"[^"\r\n]*+"|[^\s"'][^\s"']*+))");
     },
     "${1}[SEC]", kLoginWords, false, 0, After::kAnything},
    // A YAML, INI, properties or conf entry whose plain value holds blanks ("client-secret: Xq9 t!, z",
    // "password = some words here", "db.password=correct horse"): such a value runs to the line's end
    // or a comment (which stays), since the rule of one word would leave the words after the first in clear; a
    // comparison of code ("m.tokens == 0 ? …") gives no value. After
    // a colon, a value holding a word of prose ("password: must be at least 12 characters") is prose,
    // and after a plural name ("Secrets: code, times, …", a commit's subject) so is a word of letters
    // that more words follow; a list of assignments ("v1, token=v2") is read one by one. A short word
    // first ("password = two horse words") is no name of code here unless a keyword of an expression
    // follows it ("token = t if t else u"). A glued "="
    // counts after a name holding a small letter or a dot, as configuration files name keys, and after
    // a variable's name in capitals unless the words after its value read as a command, which a shell
    // runs ("PGPASSWORD=… psql -h db"): an env file's "DB_PASSWORD=correct horse battery" is one value.
    {[] {
       return Regex(R"((?im)^(\h*+(?:-\h++)?(?:(?=(?-i:[A-Za-z0-9_-]*?[a-z.]))(?<cfgkey>))?(?:(?=(?-i:[A-Z_][A-Z0-9_]*+=[^\s=]))(?<shellvar>))?)" BREVITRON_SECRET_NAME BREVITRON_NAME_TAILS
                    R"((?:(?<=[^s]s):\h++(?![A-Za-z]++(?:'[a-z]++)?,?\h++[^\s#])|(?<![^s]s):\h++)"
                    R"((?![^\r\n#]*?\b(?:the|is|are|must|enter|invalid|required|please|not|of|to|for|and|with|from|in|on|at|by|an?|this|that|be|will|can|should|if|when|it|use|used|using|set|see|no|new|field|characters?|missing|empty|wrong|incorrect)\b)|(?(<cfgkey>)\h*+=\h*+|(?:\h++=\h++|(?(<shellvar>)=(?!)" BREVITRON_COMMAND_FOLLOWS R"()|(?!)))))))"
                    R"((?:(?=(?-i:[a-z]{1,3})\h++(?!(?:if|or|and|in|is|for|else|not)\b)[A-Za-z0-9])(?!(?:new|not|and|for|let|var|def|del|try)\b)|)" BREVITRON_PLAIN_VALUE R"())"
                    R"((?![-"'|>&*!#\[{%@`?$<=])(?=[^\s#]*+\h++[^\s#])(?![^\r\n]*?[,;]\h*+[A-Za-z_][A-Za-z0-9_.-]*+\h*+=)[^\r\n]*?(?=\h*+(?:\r?\n|\z)|\h++#))");
     },
     "${1}[SEC]", kSecretNameWords, false, 0, After::kAssignment},
    // A secret's row in a table of fields and values under its "Key  Value"
    // heading, as a secret store's client prints one ("password      Xq9…"):
    // the name alone in the first column, the value the last word of its
    // line. The rows after a match go on from it, up to the table's end (a
    // blank line) and at most the lines a match of this rule may reach.
    {[] {
       return Regex(R"((?im)(?:^---\h{2,}+-----\h*+$|\G)(?:\r?\n[^\s][^\r\n]*+){0,62}?\r?\n\K()" BREVITRON_SECRET_NAME
                    BREVITRON_NAME_TAILS R"(\h{2,}+))" BREVITRON_PLAIN_VALUE
                    R"((?=[A-Za-z0-9_!@*+/]|\p{L})(?!\[[A-Z]++\])\S++(?=\h*+$))");
     },
     "${1}[SEC]", kFieldTableWords, true, kFieldTableLines, After::kAnything},
    // A password a database statement sets ("CREATE USER app WITH PASSWORD '…'",
    // "ALTER USER app IDENTIFIED BY '…'", also "IDENTIFIED WITH plugin BY '…'").
    {[] {
       return Regex(R"((?i)(\b(?:user|role)\b[^\r\n;]{0,200}?\b(?:password|identified\h++(?:with\h++\S++\h++)?by)\h++(["']))(?!\2)(?![$<%]|\{\{|\[[A-Z]++\])(?!)" BREVITRON_LEFT_OUT R"(\2)(?:(?!\2)[^\r\n\\]|\\.)++(?=\2))");
     },
     "${1}[SEC]", kStatementPasswordWords, false, 0, After::kAnything},
    // A default given where a secret is read from the environment
    // ("env('DB_PASSWORD', '…')", "os.getenv(\"API_TOKEN\", \"…\")", "ENV.fetch('SECRET_KEY', '…')").
    {[] {
       return Regex(R"((?i)(\b(?:getenv|env|environ\.get|fetch)\h*+\(\h*+(["']))" BREVITRON_SECRET_NAME BREVITRON_NAME_TAILS
                    R"(\2\h*+,\h*+(["']))(?!\3)(?![$<%]|\{\{|\[[A-Z]++\])(?!)" BREVITRON_LEFT_OUT R"(\3)(?:(?!\3)[^\r\n\\]|\\.)++(?=\3))");
     },
     "${1}[SEC]", kEnvDefaultWords, false, 0, After::kAnything},
    // The password an infrastructure tool's state keeps for a generated
    // password resource, and its hash: its "result" and "bcrypt_hash", at the
    // start of a line some lines after the resource's type, as the state file
    // is written, or on the type's line within the resource, as the state
    // printed as JSON on one line holds them. The second value goes on from
    // the first one's closing quote.
    {[] {
       return Regex(R"RE((?:"type":\h*+"random_password",(?:\h*+\r?\n(?:[^\r\n]*+\r?\n){0,40}?[^\S\r\n]*+(?:\{\h*+)?|(?:[^"\r\n]|"(?!address"|type"))*?)|\G(?=")(?:"\h*+,?\h*+\r?\n(?:[^\r\n]*+\r?\n){0,40}?[^\S\r\n]*+|(?:[^"\r\n]|"(?!address"|type"))*?))"(?:result|bcrypt_hash)":\h*+"\K(?!\[[A-Z]++\]")(?:[^"\\\r\n]|\\.)++(?="))RE");
     },
     "[SEC]", kGeneratedPasswordWords, true, kGeneratedPasswordLines, After::kAnything},
    // A value an infrastructure tool was told is sensitive: an output's
    // "value" beside its "sensitive": true, before or after it, as the state
    // file, the state printed as JSON and the outputs printed as JSON write
    // it, also each string of a list given as the value; and a variable's
    // value or a setting's constant under a name that holds a secret word
    // ('"db_password":{"value":"…"}').
    {[] {
       return Regex(
           R"RE((?i)"sensitive"\s*+:\s*+true\s*+,(?:\s*+"(?!value")[^"\r\n]*+"\s*+:\s*+(?:"(?:[^"\\\r\n]|\\.)*+"|[-+.0-9a-z]++|\[[^\[\]{}\r\n]*+\]|\{\})\s*+,)*?\s*+"value"\s*+:\s*+(?:\[\s*+)?"\K(?![$<]|\{\{|\[[A-Z]++\]")(?:[^"\\\r\n]|\\.)++(?="))RE"
           R"RE(|\G(?=")"\s*+,\s*+"\K(?![$<]|\{\{|\[[A-Z]++\]")(?:[^"\\\r\n]|\\.)++(?="\s*+[,\]]))RE"
           R"RE(|"value"\s*+:\s*+"\K(?![$<]|\{\{|\[[A-Z]++\]")(?:[^"\\\r\n]|\\.)++(?="\s*+,(?:\s*+"[^"\r\n]*+"\s*+:\s*+(?:"(?:[^"\\\r\n]|\\.)*+"|[-+.0-9a-z]++|\[[^\[\]{}\r\n]*+\])\s*+,)*?\s*+"sensitive"\s*+:\s*+true\b))RE"
           R"RE(|")RE" BREVITRON_SECRET_NAME BREVITRON_NAME_TAILS R"RE("\s*+:\s*+\{\s*+"(?:value|constant_value)"\s*+:\s*+"\K(?![$<]|\{\{|\[[A-Z]++\]")(?=(?:[^"\\\r\n]|\\.)++"\s*+[,}])(?!(?:)RE" BREVITRON_LEFT_OUT R"RE(|)RE" BREVITRON_PLAIN_WORD R"RE()")(?:[^"\\\r\n]|\\.)++(?="))RE");
     },
     "[SEC]", kSensitiveValueWords, false, kSensitiveValueLines, After::kAnything},
    // A bare "key" whose section names what it signs or encrypts, as .NET
    // settings ('"Jwt": {"Issuer": …, "Key": "…"}'), YAML
    // ("jwt:" / "  key: …") and TOML or INI ("[jwt]" / "key = …") nest it: a
    // key of a cache or a sort names no secret, but a JWT section's key signs
    // the tokens. The members before it in its section are passed over, up to
    // another section or a nested object.
    {[] {
       return Regex(
           R"RE((?im)(?:"(?:[A-Za-z0-9]*?[_-]?)?)RE" BREVITRON_SECTION_NAMES R"RE("\s*+:\s*+\{(?:\s*+"[^"\r\n]*+"\s*+:\s*+(?:"(?:[^"\\\r\n]|\\.)*+"|[-+.0-9a-z]++)\s*+,)*?\s*+"key"\s*+:\s*+"\K(?![$<%\[]|\{\{|#\{)(?:[^"\\\r\n]|\\.)++(?="))RE"
           R"RE(|^(\h*+)(?:[A-Za-z0-9]*?[_-]?)?)RE" BREVITRON_SECTION_NAMES R"RE(:\h*+\r?\n(?:\1\h++[^\r\n]*+\r?\n){0,23}?\1\h++(["']?)key\2:\h++\K)RE"
           R"RE((?:(["'])\K(?![$<%\[]|\{\{|#\{|\3)(?:(?!\3)[^\r\n\\]|\\.)++(?=\3)|)RE" BREVITRON_PLAIN_VALUE R"RE((?![$\[{|>#&*!%@`?<])[^\s#][^\r\n]*?(?=\h*+(?:\h#|\r?\n|\z))))RE"
           R"RE(|^\h*+\[(?:[^\]\r\n.]*+\.)*+(?:[A-Za-z0-9]*?[_-]?)?)RE" BREVITRON_SECTION_NAMES R"RE(\]\h*+\r?\n(?:(?!\h*+\[)[^\r\n]*+\r?\n){0,23}?\h*+key\h*+=\h*+\K)RE"
           R"RE((?:(["'])\K(?![$<%\[]|\{\{|#\{|\4)(?:(?!\4)[^\r\n\\]|\\.)++(?=\4)|)RE" BREVITRON_PLAIN_VALUE R"RE((?![$\[{|>#&*!%@`?<"'])[^\s#;][^\r\n]*?(?=\h*+(?:\h[#;]|\r?\n|\z)))))RE");
     },
     "[SEC]", kSectionKeyWords, false, kSectionKeyLines, After::kAnything},
    // The members of an object or a block named for the tokens it holds,
    // each a token whatever its key: a package manager's auth file
    // ('"github-oauth": {"github.com": "…", …}') and an agent's ACL tokens
    // ('tokens {' / '  agent = "…"'). Each member after the first goes on
    // from the previous one's closing quote.
    {[] {
       return Regex(R"RE((?im)(?:"(?:github-oauth|gitlab-oauth|gitlab-token)"\s*+:\s*+\{\s*+|^\h*+tokens\h*+\{\h*+\r?\n\h*+|\G(?=")"\s*+,\s*+|\G(?=")"\h*+\r?\n\h*+)(?:"[^"\r\n]++"\s*+:\s*+|[A-Za-z_][A-Za-z0-9_-]*+\h*+=\h*+)"\K(?![$<]|\{\{|\[[A-Z]++\]")(?:[^"\\\r\n]|\\.)++(?="))RE");
     },
     "[SEC]", kTokenMapWords, false, kTokenMapLines, After::kAnything},
    // A directive that gives a secret after blanks, as a web server's, a
    // directory server's or a load balancer's configuration writes it
    // ("AuthLDAPBindPassword …", "SetEnv DB_PASS …",
    // "user admin insecure-password …"), and a variable an image's build file
    // sets ("ENV DB_PASSWORD …"). Only these directives: a secret's name and
    // a word after it elsewhere ("secret_sauce …") is no assignment. The
    // value is the line's last word and holds a digit or a sign.
    {[] {
       return Regex(R"RE((?m)^(\h*+(?:(?:ENV|SetEnv)\h++(?i:)RE" BREVITRON_SECRET_NAME BREVITRON_NAME_TAILS
                    R"RE()|user\h++\S++\h++insecure-password|AuthLDAPBindPassword)\h++))RE"
                    R"RE((?![$%{<\[#"'=:])(?=[^\s"']*?[0-9!@#$%^&*()+/=~])[^\s"']++(?=\h*+$))RE");
     },
     "${1}[SEC]", kSecretNameWords, false, 0, After::kAnything},
    // The credentials a web server's configuration sends upstream, the
    // header's name and its quoted value apart by blanks, as proxies and
    // request rewrites write them ('proxy_set_header Authorization "Basic …";',
    // 'RequestHeader set Authorization "Bearer …"'): the value runs to the
    // closing quote, whatever it holds; a variable of the server is none.
    {[] {
       return Regex(R"RE((?i)(\bauthorization\h(")(?:basic|bearer|token)\h++)(?![$]|\[[A-Z]++\])[^"\s]{8,}+(?=\2))RE");
     },
     "${1}[SEC]", kHeaderDirectiveWords, false, 0, After::kAnything},
    // A header named for a secret that a web server sends upstream
    // ('proxy_set_header X-Upstream-Token "…";', 'RequestHeader set X-Api-Key …'):
    // a quoted value runs to its closing quote, a plain one to the end of its
    // word; a variable of the server ("$http_x_api_key") stays.
    {[] {
       return Regex(R"RE((?i)(\b(?:proxy_set_header|grpc_set_header|RequestHeader\h++(?:set|append|add))\h++(?:[A-Za-z0-9]++-)*?(?:token|api-?key|secret|password|passwd)(?:-[A-Za-z0-9]++)*+\h++(["']?))(?![$%]|\[[A-Z]++\])(?(2)[^"'\r\n]++(?=\2)|[^\s;"']++))RE");
     },
     "${1}[SEC]", kUpstreamHeaderWords, false, 0, After::kAnything},
    // The header as a YAML key with its scheme and token on the next line
    // ("Authorization:" / "  Bearer …").
    {[] {
       return Regex(R"RE((?im)^(\h*+(?:-\h++)?(["']?)(?:proxy-)?authorization\2:\h*+\r?\n\h++(?:bearer|basic|token)\h++)(?!\[[A-Z]++\])[^\s"']++)RE");
     },
     "${1}[SEC]", kBearerWords, false, 1, After::kAnything},
    // A monitor's login to the stores it watches ("sentinel auth-pass mymaster …").
    {[] { return Regex(R"RE((?im)^(\h*+sentinel\h++auth-pass\h++\S++\h++)(?![$%]|\[[A-Z]++\])\S++)RE"); },
     "${1}[SEC]", kMonitorAuthWords, false, 0, After::kAnything},
    // A PHP dump of a value under a secret's name, the string on the next line
    // ('["password"]=>' / '  string(18) "…"').
    {[] {
       return Regex(R"RE((?i)\[(["'])(?:)RE" BREVITRON_SECRET_NAME BREVITRON_NAME_TAILS R"RE()\1\]=>\h*+\r?\n\h*+string\([0-9]++\)\h++"\K(?!\[[A-Z]++\]")[^"\r\n]++(?="))RE");
     },
     "[SEC]", kValueDumpWords, true, 1, After::kAnything},
    // The authorization code a service sends back to a client's redirect
    // address, or that the client trades in for tokens: it grants access
    // until it is used. A "code=" is read as one where the query also holds
    // a parameter of the exchange ("state", "redirect_uri", "grant_type" …)
    // or the path is a callback's; "?code=200" of a status page stays, and
    // so does the "state", which only ties the answer to its request.
    {[] {
       return Regex(
           R"RE((?i)(?:[?&#](?:amp;)?code=(?=[^\s"'<>]*?[?&#](?:amp;)?(?:state|session_state|grant_type|redirect_uri|scope|iss|client_id)=))RE"
           R"RE(|(?:^|(?<=[?&#\s"']))(?:amp;)?(?:state|session_state|grant_type|redirect_uri|client_id)=[^\s"'<>]*?&(?:amp;)?code=)RE"
           R"RE(|/(?:callback|oauth2?|authorize|redirect|cb|signin-[a-z]++)(?:/[^\s?"'<>]*+)?\?(?:[^\s"'<>&#]*+&(?:amp;)?)*?code=))RE"
           R"RE(\K(?!\[[A-Z]++\])(?![0-9]{1,3}(?![^\s&"'<>#]))[^\s&"'<>#]++)RE");
     },
     "[SEC]", kAuthCodeWords, false, 0, After::kAnything},
    // A yarn v1 rc file's registry login, its name and value apart by blanks
    // ('"//registry.example.com/:_authToken" "…"', "_password …"); a variable is none.
    {[] {
       return Regex(R"RE((?m)^(\h*+(["']?)(?://[^\s"']*?:)?(?:_authToken|_auth|_password)\2\h++(?:(["'])|))(?(3)(?!\3))(?![$]|\[[A-Z]++\])[^\s"']++(?=(?(3)\3)\h*+$))RE");
     },
     "${1}[SEC]", kRcLoginWords, true, 0, After::kAnything},
    // A setting at the start of a line whose value follows it, as
    // configuration files of servers and clients write them: a directory
    // server's "rootpw …" and a client's "bindpw …" (any word, a hash too); a
    // mail client's "password …" (a word holding more than small letters:
    // "password expired" is prose, and so is a sentence's last word, "the
    // username/" wrapped before "password combination."); a directory entry's "olcRootPW: {SSHA}…"
    // and "userPassword:: <base64>"; a file server's "SQLConnectInfo db user
    // password"; a router's "auth_pass …", a mail relay's "AuthPass=…", a
    // name server's key 'secret "…";'; a storage keyring's "key = AQ…"; and
    // a process manager's "env[DB_PASSWORD] = …" to the line's end.
    {[] {
       return Regex(R"RE((?m)^\h*+(?:(?i:rootpw|bindpw)\h++\K(?![$%]|\[[A-Z]++\])\S++(?=\h*+$))RE"
                    R"RE(|password\h++\K(?!\[[A-Z]++\])(?=[^\s]*?[^a-z\s])(?![$%<{(]|\.\.\.|\x{2026}|\*++(?!\S)|[0-9]++(?!\S)|[a-z]++[.,](?!\S))\S++(?=\h*+$))RE"
                    R"RE(|(?i:olcRootPW|userPassword)::?\h*+\K(?!\[[A-Z]++\])\S++(?=\h*+$))RE"
                    R"RE(|key\h*+=\h*+\K(?-i:AQ[A-Za-z0-9+/]{30,}+={0,2})(?=\h*+$)|SQLConnectInfo\h++\S++\h++\S++\h++\K(?![$%]|\[[A-Z]++\])\S++(?=\h*+$))RE"
                    R"RE(|(?:auth_pass\h++|AuthPass\h*+=\h*+)\K(?![$%]|\[[A-Z]++\])\S++(?=\h*+$)|secret\h++"\K(?!\[[A-Z]++\]")[^"\s]++(?=";\h*+$))RE"
                    R"RE(|env\[(?i:[A-Za-z0-9_.-]*?)RE" BREVITRON_SHORT_SECRET_NAME R"RE()\]\h*+=\h*+(?:"\K(?![$]|\[[A-Z]++\])[^"\r\n]++(?=")|\K(?!["'$]|\[[A-Z]++\])[^\r\n]*?[^\s](?=\h*+$)))RE"
                    R"RE())RE");
     },
     "[SEC]", kLineSettingWords, false, 0, After::kAnything},
    // A quoted value alone after "=" on a line ('password = "horse and
    // battery"', as an option file writes a passphrase; also after "export"
    // or "set"), unless it reads as a message: a word that asks or explains,
    // a secret's name, a closing stop.
    {[] {
       return Regex(R"RE((?m)^\h*+(?:(?:export|set)\h++)?(?i:[A-Za-z0-9_.-]*?)RE" BREVITRON_SHORT_SECRET_NAME R"RE()\h*+=\h*+(["'])\K(?=[^"'\r\n]*?\h)(?![$<%]|\{\{|#\{|\[[A-Z]++\])(?![^"'\r\n]*?(?:\{[A-Za-z0-9_]*+\}|%[sd]))(?!(?<!(?-i:[A-Z0-9_])=["'])(?:(?=[A-Za-z\h]*+\1)[^"'\r\n]*?(?i:\b(?:passw\w*|passphrase|token|secret|key)\b)|[^"'\r\n]*?(?i:\b(?:your|enter|please|must|invalid|required|missing|wrong|incorrect|characters?|field|empty|should|cannot|not)\b|[.:?!]\1))))RE"
                    R"RE((?:(?!\1)[^\r\n\\])++(?=\1(?:[\h;,)]|\r?$)))RE");
     },
     "[SEC]", kSecretNameWords, false, 0, After::kAssignment},
    // A connection pooler's user list: the user stays, the password (plain,
    // an MD5 or a SCRAM secret) goes; so does a mail relay's password map's.
    // A wireless network's key as a supplicant, an access point or a network
    // manager writes it, quoted or in hex, also in the comment a passphrase
    // tool writes beside the hash ('#psk="…"'); and an IPsec secrets file's
    // ': PSK "…"'.
    {[] {
       return Regex(R"RE((?im)^\h*+(?:"[A-Za-z0-9_.@$-]++" "\K(?![$%]|\[[A-Z]++\]")[^"\s\\%]++(?="\h*+$))RE"
                    R"RE(|\[[A-Za-z0-9.-]++\]:[0-9]++\h++[^\s:]++:\K(?![$%]|\[[A-Z]++\])\S++(?=\h*+$))RE"
                    R"RE(|(?:(?:#\h*+)?(?:wpa_)?(?:psk|wep_key[0-3])\h*+=\h*+|[^\r\n:#]*+:\h*+(?-i:PSK)\h++))RE"
                    R"RE((?:"\K(?!\[[A-Z]++\]")[^"\r\n]++(?=")|\K(?!["'$]|\[[A-Z]++\])[^\s#]++(?=\h*+(?:#[^\r\n]*+)?$))))RE");
     },
     "[SEC]", kUserListWords, false, 0, After::kAnything},
    // The password after "-w" of the directory tools ("-W" asks at a prompt),
    // looked for over a command's length.
    {[] {
       return Regex(R"RE((?i)(\bldap(?:search|add|modify|delete|passwd|whoami|compare|modrdn|exop|url)\b[^\r\n|;&]{0,256}?\h(?-i:-w)\h++)(?![$`,;.)\]-])(?:'[^'\r\n]*+'|"[^"\r\n]*+"|[^\s"'][^\s"']*+))RE");
     },
     "${1}[SEC]", kDirectoryToolWords, false, 0, After::kAnything},
    // A VPN client's login inline in its profile ("<auth-user-pass>", the
    // user, the password, "</auth-user-pass>"), and an Erlang tuple whose
    // name is a secret's ('{default_pass, <<"…">>}', '{password, "…"}').
    {[] {
       return Regex(R"RE((?m)^\h*+<auth-user-pass>\h*+\r?\n[^\r\n]*+\r?\n\K(?!\h*+</)(?!\[[A-Z]++\]\r?$)[^\r\n]++(?=\r?\n\h*+</auth-user-pass>))RE"
                    R"RE(|(?i)\{\h*+[A-Za-z0-9_]*?)RE" BREVITRON_SHORT_SECRET_NAME R"RE(\h*+,\h*+(?:<<)?"\K(?![$<]|\[[A-Z]++\]")[^"\r\n]++(?="(?:>>)?\h*+\}))RE");
     },
     "[SEC]", kBlockLoginWords, false, 3, After::kAnything},
    // A word diff of an assignment ("DB_PASSWORD=[-old-]{+new+}"): the old
    // and the new value, each within its marks.
    {[] {
       return Regex(R"((?i)((?<![A-Za-z0-9_.-]))" BREVITRON_SECRET_NAME
                    R"(["']?\h*+[:=]\h*+)\[-(?!\[SEC\])[^\r\n]*?-\]\{\+[^\r\n]*?\+\})");
     },
     "${1}[-[SEC]-]{+[SEC]+}", kSecretNameWords, false, 0, After::kAnything},
    {[] {
       return Regex(R"((?i)((?<![A-Za-z0-9_.-]))" BREVITRON_SECRET_NAME
                    R"(["']?\h*+[:=]\h*+)(\[-|\{\+)(?!\[SEC\])[^\r\n]*?(-\]|\+\}))");
     },
     "${1}${2}[SEC]${3}", kSecretNameWords, false, 0, After::kAnything},
    {[] {
       return Regex(R"RE((?i)()RE" BREVITRON_QUOTE
                    R"RE((?:openai|deepseek|anthropic|gemini|google|azure[_-]?openai|groq|mistral|cohere|huggingface|openrouter|xai|replicate)[_-]?(?:(?:api[_-]?)?key|token))RE" BREVITRON_QUOTE
                    R"(\h*)" BREVITRON_SEPARATOR BREVITRON_BLANKS BREVITRON_QUOTE R"())" BREVITRON_PLAIN_VALUE BREVITRON_VALUE);
     },
     "${1}[LLMKEY]", kModelKeyWords, false, 0, After::kAssignment},
    // The generic assignment rule, started only at a quote or where a run of
    // key characters begins (its leading digits, dots and hyphens captured and
    // written back). A match that starts later in such a run implies one that
    // starts at the run's first letter, so the matches are those of the plain
    // rule, but a long run that holds no assignment costs one scan instead of
    // one scan per character. A look-ahead then checks in one pass that the key
    // run is followed by a separator and a value: without it a run holding many
    // keywords was rescanned from each of them. A key whose last word names
    // something else about the secret ("token_type", "password_file",
    // "secretName") holds no secret, and an attribute of the code's own object
    // ("self.token = nextchar") is given an expression, not a literal, unless
    // the value is quoted. The working directory ("PWD=/home/ci", "OLDPWD":
    // "/root" in an environment dump) is no password. A string literal's
    // prefix ("b'…'", "rb\"…\"") stays before the label. A key may stand under its sections, as .NET
    // configuration names it ("Jwt:SigningKey = …"). A value may stand alone in brackets, as a printed
    // map of header lists writes it ("map[X-Api-Key:[…]]"). A printed
    // array's key may close its bracket before an arrow ("[password] => …").
    // A flag of one dash whose last word is "pass", given a word of letters,
    // names a compiler's pass ("-debug-pass=Executions"), no password.
    {[] {
       return Regex(R"RE((?i)(?:(?<!\\)(?=\\*+["']|\\++u00(?:22|27))|(?<![A-Za-z0-9_.-])(?<![A-Za-z0-9]:)(?!-(?-i:[a-z0-9]++-)++pass=[A-Za-z]++(?![^\s,"'`}\];)\\]))((?-i:(?:[A-Z][A-Za-z0-9]*+:(?=[A-Za-z_]))*)[0-9.-]*+))()RE" BREVITRON_QUOTE
                    R"RE((?=[A-Za-z_][A-Za-z0-9_.-]*+)RE" BREVITRON_QUOTE R"RE((?:\](?=\h*+=>|\h*+=\h*+["'](?![^"'\r\n]*+["']\.)))?\h*+[:=]>?)RE" BREVITRON_BLANKS BREVITRON_QUOTE
                    R"RE([^\s,;])(?!(?:old)?pwd(?:\\*+["']|\\++u00(?:22|27))?\h*+[:=]\h*+(?:\\*+["'])?(?:[/~]|[A-Za-z]:[\\/]))(?!(?:user\.signingkey|(?-i:signingkey))(?:\\*+["'])?\h*+[:=])(?!(?:self|this|cls)\.[A-Za-z0-9_.-]*+\h*+=\h*+[A-Za-z_$])(?:[A-Za-z_][A-Za-z0-9_.-]*)?(?:(?:api[_-]?key|token|secret|passw(?:or)?d|pwd|passphrase|client[_-]?secret|private[_-]?key|auth[_-]?ident|)RE" BREVITRON_KEY_NAMES R"RE()[A-Za-z0-9_.-]*|(?:(?<=[_.-])pass|(?<![A-Za-z0-9_.-])(?-i:pass)|(?:(?<![A-Za-z0-9_.-])|(?<=npm_config_))_auth)(?![A-Za-z0-9_.-])))RE" BREVITRON_NAME_TAILS R"RE()RE" BREVITRON_QUOTE
                    R"((?:\](?=\h*+=>|\h*+=\h*+["'](?![^"'\r\n]*+["']\.)))?\h*)" BREVITRON_SEPARATOR BREVITRON_BLANKS R"((?:\[(?![A-Z]++\])(?=[^\s\[\]]++\]))?)"
                    R"((?:!(?:unsafe|!str|!binary)\h++)?(?:(?-i:[bBrRuUfF]|[bB][rR]|[rR][bB])(?=["']))?)" BREVITRON_QUOTE R"())" BREVITRON_ANY_VALUE);
     },
     "${1}${2}[SEC]", kSecretWords, false, 0, After::kAssignment},
    // A flag's value: quoted (a closing quote stays), or one word that is not
    // plain prose (a word of small letters after a blank is taken for prose),
    // another flag or a variable. The flag may name what the secret is for
    // ("--admin-password", "--registry-token"), or a key by what it signs or
    // unlocks ("--signing-key", "--account-key"); a path is no value, nor
    // is a format template's field ('--password="%s"').
    {[] {
       return Regex(
           R"RE((?i)(--(?:[A-Za-z0-9]++[_-])*?(?:api[_-]?key|token|secret|secret[_-]key|password|passwd|passphrase|client[_-]?secret|private[_-]?key|)RE" BREVITRON_KEY_NAMES R"RE()(?:=|\h+))(?|(\\*+["'])(?!%[sdr](?:\\*+["'])|\{[A-Za-z0-9_]*+\}(?:\\*+["']))[^"'\\\r\n]++(?=\\*+["'])|()(?<==)(?:[A-Za-z0-9_-]|\p{L}|[!@*(](?=\S))\S*+|()(?-i:(?![a-z]++(?!\S)))(?:[A-Za-z0-9_]|\p{L}|[!@(](?=\S)|\*(?=[^\s*]))\S*+))RE");
     },
     "${1}${2}[SEC]", kSecretFlagWords, false, 0, After::kAnything},
    // A user's password given on the command line to a client of web or file
    // servers (curl -u user:password); "-u user:group" of other tools stays,
    // and so does a variable the shell fills in ("-u $USER:$PASS").
    {[] {
       return Regex(
           R"RE((?m)^[^\r\n]*?\b(?:curl|wget|https?|xh|httpx|aria2c|lftp)\b(?![:./-])[^\r\n|;&]*?(?<=[ \t"'])\K((?:-u|--user|--proxy-user)(?:\h+|=)\\*+["']?[^\s:"'\\]++:)(?![0-9]++(?![^\s"'\\]))(?!\$[A-Za-z_{(])[^\s"'\\]++)RE");
     },
     "${1}[SEC]", kUserFlagWords, true, 0, After::kAnything},
}};

#undef BREVITRON_ANY_VALUE
#undef BREVITRON_QUOTED_BODY
#undef BREVITRON_SECRET_NAME
#undef BREVITRON_NAME_TAILS
#undef BREVITRON_VALUE
#undef BREVITRON_BLANKS
#undef BREVITRON_SHORT_SECRET_NAME
#undef BREVITRON_COMMAND_FOLLOWS
#undef BREVITRON_XML_PLACEHOLDER
#undef BREVITRON_LEFT_OUT
#undef BREVITRON_PLAIN_WORD
#undef BREVITRON_SEPARATOR
#undef BREVITRON_PLAIN_VALUE
#undef BREVITRON_QUOTE
#undef BREVITRON_KEY_NAMES
#undef BREVITRON_SECTION_NAMES

// The compiled expression of rule `rule`. Most texts hold no rule word, and a
// process that compresses one small output should not compile ten expressions
// it never runs. Concurrent first callers wait for the one compilation.
const Regex& rule_pattern(std::size_t rule) {
  static std::array<std::once_flag, kRuleCount> once;
  static std::array<const Regex*, kRuleCount> compiled{};
  std::call_once(once[rule], [rule] { compiled[rule] = new Regex(kBuiltinRules[rule].compile()); });
  return *compiled[rule];
}

// A private-key block runs to its END line when one comes before any other
// PEM block begins. A block cut off before its END line ends with its base64
// body: the lines (or "\n"-escaped pieces of a quoted string) of base64 and of
// the encryption headers that follow the BEGIN line.
const Regex& private_key_end_line() {
  static const Regex& re = *new Regex(R"(-----END (?:[A-Z0-9 ]+ )?PRIVATE KEY(?: BLOCK)?-----)");
  return re;
}
const Regex& private_key_body() {
  static const Regex& re = *new Regex(
      R"(\G(?:(?:[ \t]*+(?:\r?\n|\\r\\n|\\n))++[ \t]*+(?:[A-Za-z0-9+/]++=*+|=[A-Za-z0-9+/]{4}|(?:Proc-Type|DEK-Info|Version|Comment|Hash|Charset):[^\r\n\\]*+)[ \t]*+(?=\r?\n|\\[rn]|["']|\z))++)");
  return re;
}

// The end of the private-key block whose BEGIN line ends at `body_start`, or
// nullopt when neither an END line nor any body follows it.
std::optional<std::size_t> private_key_block_end(std::string_view text, std::size_t body_start) {
  const std::size_t next_block = std::min(text.find("-----BEGIN ", body_start), text.size());
  if (auto end = private_key_end_line().find(text.substr(0, next_block), body_start)) return end->end;
  if (auto body = private_key_body().find(text, body_start); body && body->end > body_start) return body->end;
  return std::nullopt;
}

// Each private-key block of `text` as "[PK]", or nullopt when there is none.
std::optional<std::string> redact_private_keys(std::string_view text) {
  const Regex& begin_line = rule_pattern(kPrivateKeyRule);
  std::string out;
  std::size_t copied = 0;
  std::size_t from = 0;
  while (auto begin = begin_line.find(text, from)) {
    const std::optional<std::size_t> end = private_key_block_end(text, begin->end);
    from = begin->end;
    if (!end) continue;
    out.append(text.substr(copied, begin->start - copied));
    out.append(kBuiltinRules[kPrivateKeyRule].replacement);
    copied = from = *end;
  }
  if (copied == 0) return std::nullopt;
  out.append(text.substr(copied));
  return out;
}

constexpr bool is_ascii_space(unsigned char b) {
  return b == ' ' || b == '\t' || b == '\n' || b == '\r' || b == '\f' || b == '\v';
}

constexpr bool is_key_char(unsigned char b) {
  return text::is_ascii_digit(b) || text::is_ascii_letter(b) || b == '_' || b == '.' || b == '-';
}

// Whether an assignment may follow `pos`: key characters, an optional quote
// and "]", white space (line breaks too), then ":" or "=". A byte beyond ASCII answers
// yes: a caseless expression reads some letters beyond ASCII as key
// characters (the Kelvin sign as "k"), and "\s" takes white space beyond ASCII.
// The answer depends only on where the run of key characters from `pos` ends,
// so it is kept for the next position inside the same run: a long run full of
// rule words then costs one scan, not one per word.
class AssignmentProbe {
 public:
  bool may_follow(std::string_view text, std::size_t pos) {
    if (pos < from_ || pos > run_end_) {
      from_ = pos;
      while (pos < text.size() && is_key_char(static_cast<unsigned char>(text[pos]))) ++pos;
      run_end_ = pos;
      // An optional quote, escaped when the text is JSON inside a string.
      std::size_t quote = pos;
      while (quote < text.size() && text[quote] == '\\') ++quote;
      if (quote < text.size() && (text[quote] == '"' || text[quote] == '\'')) {
        pos = quote + 1;
      } else if (const std::string_view rest = text.substr(quote);
                 quote > pos && (rest.starts_with("u0022") || rest.starts_with("u0027"))) {
        pos = quote + 5;
      }
      // The key of a printed array ("[password] => …", "$cfg['password'] = …").
      if (pos < text.size() && text[pos] == ']') ++pos;
      while (pos < text.size() && is_ascii_space(static_cast<unsigned char>(text[pos]))) ++pos;
      const auto b = pos < text.size() ? static_cast<unsigned char>(text[pos]) : 0;
      answer_ = b == ':' || b == '=' || b >= 0x80;
    }
    return answer_;
  }

 private:
  std::size_t from_ = std::string_view::npos;
  std::size_t run_end_ = 0;
  bool answer_ = false;
};

// Whether credentials may follow `pos`: one or more bytes other than "@", "/"
// and white space, then "@". A byte beyond ASCII answers yes, as it may belong
// to white space beyond ASCII or not. The scan stops at the first "/", so it
// never runs past the next "://".
bool credentials_may_follow(std::string_view text, std::size_t pos) {
  for (std::size_t i = pos; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b == '@') return i > pos;
    if (b == '/' || is_ascii_space(b)) return false;
    if (b >= 0x80) return true;
  }
  return false;
}

// One word of the rules' automaton and what it stands for.
struct RuleWord {
  std::string_view text;
  RuleMask any_case{};
  RuleMask exact{};
  // Rules whose matches hold this word with an assignment or credentials right after it.
  RuleMask before_assignment{};
  RuleMask before_credentials{};
};

// Compared byte by byte: the rule word table is built when the module is
// compiled, where each view made costs the compiler's evaluation budget.
constexpr bool contains_ascii_caseless(std::string_view text, std::string_view word) {
  for (std::size_t at = 0; at + word.size() <= text.size(); ++at) {
    std::size_t i = 0;
    while (i < word.size() && text::ascii_lower(text[at + i]) == text::ascii_lower(word[i])) ++i;
    if (i == word.size()) return true;
  }
  return false;
}

// The words in the automaton's order, with what each stands for, and the
// rules whose words each rule's label writes. Worked out when the module is
// compiled: a process's first call searches with it at once.
template <std::size_t Capacity>
struct RuleWordTable {
  std::array<RuleWord, Capacity> words{};
  std::size_t count = 0;
  std::array<RuleMask, kRuleCount> label_rules{};
};

// Adds `word` for `rules`, or the rules to the word already there; counts
// every word, also past the table's capacity. The sizes are compared first,
// through a plain pointer: comparing two views whole, or a checked index,
// costs the compiler's evaluation budget many times over, and most words
// listed differ in size.
template <std::size_t Capacity>
constexpr void add_rule_word(RuleWordTable<Capacity>& table, std::string_view word, RuleMask rules, bool exact_case) {
  RuleWord* const listed = table.words.data();
  const std::size_t size = word.size();
  for (std::size_t i = 0; i < table.count && i < Capacity; ++i) {
    if (listed[i].text.size() == size && listed[i].text == word) {
      (exact_case ? listed[i].exact : listed[i].any_case) |= rules;
      return;
    }
  }
  if (table.count < Capacity) listed[table.count] = exact_case ? RuleWord{word, {}, rules} : RuleWord{word, rules, {}};
  ++table.count;
}

// Every rule's words, in the rules' order, each once.
template <std::size_t Capacity>
constexpr void collect_rule_words(RuleWordTable<Capacity>& table) {
  for (std::size_t i = 0; i < kRuleCount; ++i) {
    const BuiltinRule& rule = kBuiltinRules[i];
    for (std::string_view word : rule.words) {
      add_rule_word(table, word, RuleMask::bit(i), rule.exact_case);
      if (rule.exact_case) continue;
      // A caseless expression also reads the Kelvin sign (U+212A) as "k" and
      // the long s (U+017F) as "s", which an ASCII-caseless search does not.
      if (contains_ascii_caseless(word, "k")) add_rule_word(table, "\xE2\x84\xAA", RuleMask::bit(i), false);
      if (contains_ascii_caseless(word, "s")) add_rule_word(table, "\xC5\xBF", RuleMask::bit(i), false);
    }
  }
}

// The ASCII letters `word` holds in any case, one bit each. A word holds
// another only where it has all of that one's letters: comparing these bits
// first passes over nearly every pair of words before their bytes are read,
// which keeps the table's build within the compiler's evaluation budget as
// the rules gain words.
constexpr std::uint32_t letters_of(std::string_view word) {
  std::uint32_t letters = 0;
  for (const char c : word) {
    const char lower = text::ascii_lower(c);
    if (text::is_ascii_lower(lower)) letters |= std::uint32_t{1} << (lower - 'a');
  }
  return letters;
}

constexpr bool may_hold(std::uint32_t outer_letters, std::uint32_t inner_letters) {
  return (inner_letters & ~outer_letters) == 0;
}

// The automaton reports one word where several start at the same place
// ("secret_" and "secret"), so a word also stands for every word it holds.
// The words go longest first, so only a later word may be held in an
// earlier one. The loops read through plain pointers: each checked index the
// compiler evaluates costs its budget several times over.
constexpr void add_held_words(std::span<RuleWord> words, const std::uint32_t* letters) {
  RuleWord* const word = words.data();
  const std::size_t count = words.size();
  for (std::size_t o = 0; o < count; ++o) {
    for (std::size_t i = o + 1; i < count; ++i) {
      if (word[i].text.size() < word[o].text.size() && may_hold(letters[o], letters[i]) &&
          contains_ascii_caseless(word[o].text, word[i].text)) {
        word[o].any_case |= word[i].any_case | word[i].exact;
      }
    }
  }
}

// Whether `word` reads as `own_word` of a rule that needs `after` past it:
// the same word, or (for an assignment) that word and key characters.
constexpr bool reads_as_rule_word(std::string_view word, std::string_view own_word, After after) {
  if (word.size() < own_word.size() || text::ascii_lower(word[0]) != text::ascii_lower(own_word[0])) return false;
  if (!text::ascii_iequals(word.substr(0, own_word.size()), own_word)) return false;
  const std::string_view rest = word.substr(own_word.size());
  return rest.empty() || (after == After::kAssignment && std::all_of(rest.begin(), rest.end(), [](char c) {
                            return is_key_char(static_cast<unsigned char>(c));
                          }));
}

// A word needs what follows a rule's word when it is one of that rule's
// words, or (for an assignment) one followed by key characters: "secret_"
// stands for "secret" there. A rule the word holds further in keeps its
// bit, as the automaton also reports the held word where it starts.
constexpr void mark_needs_after(std::span<RuleWord> words) {
  for (RuleWord& word : words) {
    for (std::size_t i = 0; i < kRuleCount; ++i) {
      const BuiltinRule& rule = kBuiltinRules[i];
      if (rule.after == After::kAnything) continue;
      for (std::string_view own_word : rule.words) {
        if (!reads_as_rule_word(word.text, own_word, rule.after)) continue;
        (rule.after == After::kAssignment ? word.before_assignment : word.before_credentials) |= RuleMask::bit(i);
      }
    }
  }
}

// The rules whose words `label` holds, found as the automaton finds them: at
// each place the first word in order that starts there. Only the words whose
// letters the label has are tried.
template <std::size_t Capacity>
constexpr RuleMask rules_in_label(std::string_view label, std::span<const RuleWord> words, const std::uint32_t* letters) {
  std::array<std::size_t, Capacity> candidates{};
  std::size_t* const candidate = candidates.data();
  std::size_t candidate_count = 0;
  const RuleWord* const word_at = words.data();
  const std::uint32_t label_letters = letters_of(label);
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (may_hold(label_letters, letters[i]) && word_at[i].text.size() <= label.size()) candidate[candidate_count++] = i;
  }
  RuleMask rules;
  for (std::size_t at = 0; at < label.size(); ++at) {
    for (std::size_t c = 0; c < candidate_count; ++c) {
      const RuleWord& word = word_at[candidate[c]];
      if (word.text.size() > label.size() - at || text::ascii_lower(label[at]) != text::ascii_lower(word.text[0])) continue;
      const std::string_view there = label.substr(at, word.text.size());
      if (!text::ascii_iequals(there, word.text)) continue;
      rules |= word.any_case | (there == word.text ? word.exact : RuleMask{});
      break;
    }
  }
  return rules;
}

template <std::size_t Capacity>
constexpr RuleWordTable<Capacity> make_rule_word_table() {
  RuleWordTable<Capacity> table;
  collect_rule_words(table);
  if (table.count > Capacity) return table;  // only the count is wanted
  const std::span<RuleWord> words(table.words.data(), table.count);
  // Where several words start at one place the automaton reports the first
  // listed: the longest goes first, so that it is the one reported and
  // stands for the shorter ones it holds ("passwd" for "passw" as well).
  // Longer words first, each length in the order listed: a pass per length
  // costs the compiler far less than moving words one place at a time.
  std::size_t longest = 0;
  for (const RuleWord& word : words) longest = std::max(longest, word.text.size());
  const std::array<RuleWord, Capacity> listed = table.words;
  const RuleWord* const from = listed.data();
  RuleWord* const to = words.data();
  std::size_t placed = 0;
  for (std::size_t size = longest; size > 0; --size) {
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (from[i].text.size() == size) to[placed++] = from[i];
    }
  }
  std::array<std::uint32_t, Capacity> letters{};
  for (std::size_t i = 0; i < words.size(); ++i) letters[i] = letters_of(words[i].text);
  add_held_words(words, letters.data());
  mark_needs_after(words);
  for (std::size_t i = 0; i < kRuleCount; ++i) {
    table.label_rules[i] = rules_in_label<Capacity>(kBuiltinRules[i].replacement, words, letters.data());
  }
  return table;
}

// Each caseless word may bring the two letters beyond ASCII.
constexpr std::size_t kMostRuleWords = [] {
  std::size_t words = 0;
  for (const BuiltinRule& rule : kBuiltinRules) words += 3 * rule.words.size();
  return words;
}();
// Only the words are collected to count them: the rest of the table's work is
// done once, for the table kept.
constexpr std::size_t kRuleWordCount = [] {
  RuleWordTable<kMostRuleWords> table;
  collect_rule_words(table);
  return table.count;
}();
constexpr auto kRuleWords = make_rule_word_table<kRuleWordCount>();

// The words of every rule in one automaton, searched in any ASCII case.
class RuleWords {
 public:
  RuleWords() {
    texts_.reserve(kRuleWords.count);
    for (const RuleWord& word : kRuleWords.words) texts_.emplace_back(word.text);
    matcher_.emplace(texts_, /*ascii_case_insensitive=*/true);
  }

  const AhoCorasick& matcher() const { return *matcher_; }
  const std::vector<std::string>& texts() const { return texts_; }

  // The rules that the word found at `m` may start, or 0 for a word found in
  // the wrong letter case.
  RuleMask rules_at(std::string_view text, const PatternMatch& m) const {
    const RuleWord& word = kRuleWords.words[m.pattern];
    RuleMask rules = word.any_case;
    if (word.exact.any() && text.substr(m.start, m.end - m.start) == word.text) rules |= word.exact;
    return rules;
  }
  // The rules that may match around the word found at `m`: rules_at less
  // those that need an assignment right after it where none follows (`probe`
  // serves one text). Those that need credentials after it where none follow
  // go to `unless_rewritten` instead: a label that an earlier rule writes on
  // the line ("[PK]" for a key block) may read as credentials.
  RuleMask rules_that_may_match(std::string_view text, const PatternMatch& m, AssignmentProbe& probe,
                                RuleMask& unless_rewritten) const {
    const RuleWord& word = kRuleWords.words[m.pattern];
    RuleMask rules = rules_at(text, m);
    unless_rewritten = RuleMask{};
    if ((rules & word.before_assignment).any() && !probe.may_follow(text, m.end)) rules &= ~word.before_assignment;
    if ((rules & word.before_credentials).any() && !credentials_may_follow(text, m.end)) {
      unless_rewritten = rules & word.before_credentials;
      rules &= ~word.before_credentials;
    }
    return rules;
  }
  // The rules whose words the replacement of rule `i` writes: a rule that did
  // not run on a text may match once rule `i` has changed it.
  static RuleMask label_rules(std::size_t i) { return kRuleWords.label_rules[i]; }

 private:
  std::vector<std::string> texts_;
  std::optional<AhoCorasick> matcher_;
};

const RuleWords& rule_words() {
  static const RuleWords& words = *new RuleWords();
  return words;
}

// Whether `prefix`, the start of a line, ends where the plain value of a
// YAML-shaped entry begins: "key: " or "- " (or both) after the indentation.
bool starts_entry_value(std::string_view prefix) {
  std::size_t pos = prefix.find_first_not_of(" \t");
  if (pos == std::string_view::npos) return false;
  bool entry = false;
  if (prefix.substr(pos).starts_with("- ")) {
    pos = prefix.find_first_not_of(" \t", pos + 2);
    entry = true;
    if (pos == std::string_view::npos) return true;
  }
  // A key: no blank, colon, quote or bracket in it, then ":" and blanks.
  const std::size_t key_end = prefix.find_first_of(" \t:\"'#[]{}", pos);
  if (key_end == std::string_view::npos || key_end == pos || prefix[key_end] != ':') return false;
  const std::size_t after = key_end + 1;
  if (after == prefix.size() || prefix.find_first_not_of(" \t", after) != std::string_view::npos) return false;
  return entry || after < prefix.size();
}

// An entry's indentation and key are short; a longer start of a line is no entry.
constexpr std::size_t kLongestEntryPrefix = 256;

// The length of what follows a value on its line and belongs to it: up to a
// comment (" #"), trailing blanks or the line's end.
std::size_t value_rest(std::string_view rest) {
  std::size_t end = std::min(rest.find('\n'), rest.size());
  if (end > 0 && rest[end - 1] == '\r') --end;
  if (const std::size_t comment = rest.substr(0, end).find(" #"); comment != std::string_view::npos) end = comment;
  while (end > 0 && (rest[end - 1] == ' ' || rest[end - 1] == '\t')) --end;
  return end;
}

}  // namespace

std::string replace_with_labels(const Regex& pattern, std::string_view text, std::string_view replacement) {
  std::string out;
  std::size_t copied = 0;
  // Where a quote opened before a label closes: the end of the value's text
  // on that line (npos when none is open). Quotes inside are doubled.
  std::size_t close_at = std::string_view::npos;
  // The start of the line of the current match, found by one pass over the
  // text (a long line with many matches must not be searched back each time).
  std::size_t line_start = 0;
  std::size_t next_lf = std::min(text.find('\n'), text.size());
  const auto copy_to = [&](std::size_t end) {
    if (close_at != std::string_view::npos) {
      const std::size_t stop = std::min(end, close_at);
      for (char c : text.substr(copied, stop - copied)) {
        if (c == '\'') out.push_back('\'');
        out.push_back(c);
      }
      copied = stop;
      if (stop == close_at) {
        out.push_back('\'');
        close_at = std::string_view::npos;
      }
    }
    out.append(text.substr(copied, end - copied));
    copied = end;
  };
  pattern.for_each(text, [&](const Captures& caps) {
    copy_to(caps.start());
    // The template: "${n}" groups and literal text, one label among it.
    std::string piece;
    std::size_t label_at = std::string::npos;
    for (std::size_t i = 0; i < replacement.size();) {
      if (replacement.substr(i).starts_with("${")) {
        piece.append(caps.str(static_cast<std::size_t>(replacement[i + 2] - '0')));
        i = replacement.find('}', i) + 1;
        continue;
      }
      if (replacement[i] == '[' && label_at == std::string::npos) label_at = piece.size();
      piece.push_back(replacement[i++]);
    }
    copied = caps.end();
    const std::size_t label_end = label_at == std::string::npos ? label_at : piece.find(']', label_at) + 1;
    // A label that starts the plain value of a YAML entry would read as a
    // list (or make the line invalid): the value, label and all, is quoted,
    // so it stays the string the secret was part of.
    while (next_lf < caps.start()) {
      line_start = next_lf + 1;
      next_lf = std::min(text.find('\n', line_start), text.size());
    }
    if (label_end == piece.size() && close_at == std::string_view::npos &&
        caps.start() - line_start <= kLongestEntryPrefix &&
        starts_entry_value(std::string(text.substr(line_start, caps.start() - line_start)) +
                           piece.substr(0, label_at))) {
      piece.insert(label_at, 1, '\'');
      close_at = caps.end() + value_rest(text.substr(caps.end()));
    }
    out.append(piece);
    return true;
  });
  if (copied == 0 && out.empty()) return std::string(text);
  copy_to(text.size());
  return out;
}

namespace {

// The rule whose label is `replacement`, or kRuleCount.
constexpr std::size_t rule_labelled(std::string_view replacement) {
  for (std::size_t i = 0; i < kRuleCount; ++i) {
    if (kBuiltinRules[i].replacement == replacement) return i;
  }
  return kRuleCount;
}

// The two rules of a word diff find a secret's name and then its marks, and
// their expressions try every position of a text for the name: on a text of
// many secret names (a JSON log) they cost more than every other rule
// together. Every match of either holds "[-" or "{+", which a text seldom
// does, so they run only on a text that holds one.
constexpr std::size_t kWordDiffPairRule = rule_labelled("${1}[-[SEC]-]{+[SEC]+}");
constexpr std::size_t kWordDiffSideRule = rule_labelled("${1}${2}[SEC]${3}");

bool may_hold_a_word_diff(std::string_view text) {
  return text.find("[-") != std::string_view::npos || text.find("{+") != std::string_view::npos;
}

// The rules of `rules` applied in order over `text`, or nullopt when nothing
// changed. A rule's expression runs only when its bit is set.
std::optional<std::string> apply_rules(std::string_view text, RuleMask rules) {
  std::string out;
  std::string_view current = text;
  // Whether the current text may hold a word diff: 1 or 0 once asked, -1 before.
  int word_diff = -1;
  for (std::size_t i = 0; i < kRuleCount; ++i) {
    if (!rules.has(i)) continue;
    if (i == kWordDiffPairRule || i == kWordDiffSideRule) {
      if (word_diff < 0) word_diff = may_hold_a_word_diff(current) ? 1 : 0;
      if (word_diff == 0) continue;
    }
    std::optional<std::string> next;
    if (i == kPrivateKeyRule) {
      next = redact_private_keys(current);
    } else if (const Regex& pattern = rule_pattern(i); pattern.find(current)) {
      next = replace_with_labels(pattern, current, kBuiltinRules[i].replacement);
    }
    if (!next || *next == current) continue;
    out = std::move(*next);
    current = out;
    word_diff = -1;
    rules |= rule_words().label_rules(i);
  }
  if (current.data() == text.data() || current == text) return std::nullopt;
  return out;
}

// A line-aligned part of a text outside which none of `rules` can match.
struct Region {
  std::size_t begin = 0;
  std::size_t end = 0;
  RuleMask rules;
};

// The position after the line break that ends the line holding `pos`, or the text's end.
std::size_t next_line_start(std::string_view text, std::size_t pos) {
  const std::size_t lf = text.find('\n', pos);
  return lf == std::string_view::npos ? text.size() : lf + 1;
}

// Whether a line holds anything that may be a later part of a match: every
// such part (separator, quote, "bearer", a value) holds an ASCII byte that is
// not white space, while the stretches between parts are "\s".
bool may_hold_a_part(std::string_view line) {
  return std::any_of(line.begin(), line.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x80 && !is_ascii_space(b);
  });
}

// How many lines after its word's line a match of each rule may reach, or of
// a rule that a label it writes brings in (and so on): such a rule runs on
// the label's line as if its own word stood there.
constexpr std::array<std::uint8_t, kRuleCount> kReachLines = [] {
  std::array<std::uint8_t, kRuleCount> reach{};
  for (std::size_t rule = 0; rule < kRuleCount; ++rule) {
    RuleMask reaching = RuleMask::bit(rule);
    for (RuleMask added = reaching; added.any();) {
      RuleMask brought;
      for (std::size_t i = 0; i < kRuleCount; ++i) {
        if (added.has(i)) brought |= kRuleWords.label_rules[i];
      }
      added = brought & ~reaching;
      reaching |= brought;
    }
    for (std::size_t i = 0; i < kRuleCount; ++i) {
      if (reaching.has(i)) reach[rule] = std::max(reach[rule], kBuiltinRules[i].later_lines);
    }
  }
  return reach;
}();

// The region of the line [begin, end) that holds words of `rules`: the line,
// any private-key block begun on it, and the lines after it that a match
// starting on it can reach.
Region region_of_line(std::string_view text, std::size_t begin, std::size_t end, RuleMask rules) {
  Region region{begin, end, rules};
  if (rules.has(kPrivateKeyRule)) {
    const std::string_view line = text.substr(0, end);
    for (std::size_t from = begin; auto marker = rule_pattern(kPrivateKeyRule).find(line, from);) {
      from = marker->end;
      if (auto block_end = private_key_block_end(text, marker->end)) {
        region.end = std::max(region.end, next_line_start(text, *block_end));
      }
    }
  }
  std::uint8_t later = 0;
  for (RuleMask left = rules; left.any(); left = left.without_lowest()) later = std::max(later, kReachLines[left.lowest()]);
  while (later > 0 && region.end < text.size()) {
    const std::size_t next = next_line_start(text, region.end);
    if (may_hold_a_part(text.substr(region.end, next - region.end))) --later;
    region.end = next;
  }
  return region;
}

// Touching regions of the same rules are joined up to this size: each region
// costs a search per rule, and a short subject is searched without compiling.
constexpr std::size_t kJoinedRegionBytes = 2048;

// Whether `r`, which starts where `last` ends, is joined to it. Each region
// reaches as far as a match begun on its lines can, so two that only touch
// are redacted apart, each by its own rules: a line full of one rule's
// words does not make every other rule of its neighbours run over it. A
// private-key block keeps its neighbours, as it did when it was found.
bool joins_touching(const Region& last, const Region& r) {
  if ((last.rules | r.rules).has(kPrivateKeyRule)) return true;
  return last.rules == r.rules && r.end - last.begin <= kJoinedRegionBytes;
}

// Adds `r` to regions ordered by their begin, joining it to the last one
// when the two overlap, or touch and join (see joins_touching).
void add_region(std::vector<Region>& regions, const Region& r) {
  if (!regions.empty() &&
      (r.begin < regions.back().end || (r.begin == regions.back().end && joins_touching(regions.back(), r)))) {
    regions.back().end = std::max(regions.back().end, r.end);
    regions.back().rules |= r.rules;
  } else {
    regions.push_back(r);
  }
}

// The regions of the lines in [from, to) that hold a rule word, in order and
// joined where they overlap or touch. `from` and `to` are line starts;
// regions may reach past `to`.
void collect_regions(std::string_view text, std::size_t from, std::size_t to, std::vector<Region>& out) {
  const RuleWords& words = rule_words();
  const std::string_view block = text.substr(0, to);
  std::size_t line_begin = 0;
  std::size_t line_end = from;
  RuleMask line_rules;
  RuleMask line_unless_rewritten;
  AssignmentProbe probe;
  const auto close_line = [&] {
    // Labels are written by rules applied before the ones waiting for them,
    // and only where those rules' words stand: on this line.
    if (line_unless_rewritten.any() && (line_rules & line_unless_rewritten.below_highest()).any()) {
      line_rules |= line_unless_rewritten;
    }
    if (line_rules.any()) add_region(out, region_of_line(text, line_begin, line_end, line_rules));
    line_rules = RuleMask{};
    line_unless_rewritten = RuleMask{};
  };
  // Every place where a word starts counts, words inside others included.
  words.matcher().for_each_start(block, from, [&](const PatternMatch& m) {
    RuleMask unless_rewritten;
    const RuleMask rules = words.rules_that_may_match(text, m, probe, unless_rewritten);
    if ((rules | unless_rewritten).none()) return;
    if (m.start >= line_end) {
      close_line();
      const std::size_t lf = m.start == 0 ? std::string_view::npos : text.rfind('\n', m.start - 1);
      line_begin = lf == std::string_view::npos || lf < from ? from : lf + 1;
      line_end = next_line_start(text, m.end);
    }
    line_rules |= rules;
    line_unless_rewritten |= unless_rewritten;
  });
  close_line();
}

// Whether no match can run over a line break when `last` is the last byte
// before it that is not ASCII white space (0 for none). A match goes on over a
// line break only inside white space that follows one of its parts, and every
// part before the value ends with a key character, a quote, ":" or "=", or
// the "|" or ">" of a YAML block value (the value ends no later than its
// line; a label, with "]" or "]@"). A byte of a
// character beyond ASCII may belong to wider white space, so it is no proof.
bool ends_no_part(unsigned char last) {
  if (last == 0) return true;
  if (last >= 0x80) return false;
  const bool alnum = text::is_ascii_digit(last) || text::is_ascii_letter(last);
  return !alnum && std::string_view("_.-\"':=|>").find(static_cast<char>(last)) == std::string_view::npos;
}

// How many lines after `line` a rule that reads over lines may reach from it:
// a table's heading ("---   -----"), a generated password resource, a
// section that says what its key is for or a block or map of tokens
// ('"Jwt": {', "[auth.jwt]", "tokens {") and an output's value and its
// "sensitive" beside it. `last` is the line's last byte that is no blank.
std::size_t lines_held_together(std::string_view line, unsigned char last) {
  if (last == '{' || last == ']') {
    for (std::string_view word : {"jwt", "signing", "crypt", "hmac", "webhook", "tokens", "oauth", "gitlab-token"}) {
      if (contains_ascii_caseless(line, word)) return kSectionKeyLines;
    }
  }
  if ((last == ',' || last == '[') &&
      (line.find("\"value\"") != std::string_view::npos || line.find("\"sensitive\"") != std::string_view::npos)) {
    return kSensitiveValueLines;
  }
  if (line.starts_with("---")) {
    // Only the heading itself: "---", blanks, "-----" (a rule of dashes alone holds nothing back).
    const std::size_t blanks = line.find_first_not_of(" \t", 3);
    if (blanks >= 5 && blanks != std::string_view::npos && line.substr(blanks).starts_with("-----")) {
      return kFieldTableLines;
    }
  }
  if (line.find("random_password") != std::string_view::npos) return kGeneratedPasswordLines;
  return 0;
}

// Regions cut at safe line breaks into pieces of about `piece_bytes`, so that
// the workers share a region that covers much of a text (every line holding
// some rule's word merges into one). A key block runs over lines of its own,
// so a region that may hold one is not cut.
std::vector<Region> cut_regions(std::string_view text, const std::vector<Region>& regions, std::size_t piece_bytes) {
  std::vector<Region> out;
  for (const Region& r : regions) {
    std::size_t begin = r.begin;
    if (r.end - r.begin > piece_bytes && !r.rules.has(kPrivateKeyRule)) {
      unsigned char last = 0;
      std::size_t held_lines = 0;
      for (std::size_t pos = r.begin;;) {
        const std::size_t next = next_line_start(text, pos);
        if (next >= r.end) break;
        for (std::size_t i = next; i > pos; --i) {
          const auto b = static_cast<unsigned char>(text[i - 1]);
          if (!is_ascii_space(b)) {
            last = b;
            break;
          }
        }
        // A name whose value stands on the next line ("name": "DB_PASSWORD",)
        // keeps the two lines together.
        const std::string_view line = text.substr(pos, next - pos);
        const bool names_next = last == ',' && contains_ascii_caseless(line, "name");
        // So do a table's heading and its rows, and a generated password
        // resource and its result, which their rules read over lines.
        held_lines = std::max(held_lines, lines_held_together(line, last));
        if (held_lines > 0) --held_lines;
        pos = next;
        if (pos - begin >= piece_bytes && ends_no_part(last) && !names_next && held_lines == 0) {
          out.push_back({begin, pos, r.rules});
          begin = pos;
        }
      }
    }
    out.push_back({begin, r.end, r.rules});
  }
  return out;
}

struct Label {
  std::string_view text;
  std::string_view description;
};

// Legend order; also the labels that are counted.
constexpr std::array<Label, 10> kLabels = {{
    {"[UR]", "user-rule-redaction"},
    {"[SEC]", "secret-redaction"},
    {"[LLMKEY]", "llm-api-key-redaction"},
    {"[AWSKEY]", "aws-secret-key-redaction"},
    {"[AWSID]", "aws-access-key-id-redaction"},
    {"[GHTOK]", "github-token-redaction"},
    {"[BEARER]", "bearer-token-redaction"},
    {"[JWT]", "jwt-redaction"},
    {"[DBCRED]", "db-credential-redaction"},
    {"[PK]", "private-key-redaction"},
}};

// The label that starts at `pos`, or nullptr.
const Label* label_at(std::string_view text, std::size_t pos) {
  const std::string_view rest = text.substr(pos);
  for (const Label& label : kLabels) {
    if (rest.starts_with(label.text)) return &label;
  }
  return nullptr;
}

// Occurrences of each label, in kLabels order. Every label starts with "[",
// so one search for that byte serves all ten.
std::array<std::size_t, kLabels.size()> count_labels(std::string_view text) {
  std::array<std::size_t, kLabels.size()> counts{};
  for (std::size_t pos = text.find('['); pos != std::string_view::npos; pos = text.find('[', pos + 1)) {
    if (const Label* label = label_at(text, pos)) {
      ++counts[static_cast<std::size_t>(label - kLabels.data())];
      pos += label->text.size() - 1;
    }
  }
  return counts;
}

// Whether [begin, end) lies inside one label of `text`.
bool inside_label(std::string_view text, std::size_t begin, std::size_t end) {
  constexpr std::size_t kLongest = 8;
  const std::size_t from = begin >= kLongest ? begin - kLongest : 0;
  for (std::size_t pos = text.find('[', from); pos != std::string_view::npos && pos <= begin;
       pos = text.find('[', pos + 1)) {
    if (const Label* label = label_at(text, pos); label != nullptr && end <= pos + label->text.size()) return true;
  }
  return false;
}

// Logs `line`, and writes it on standard error the first time this process
// meets it: the rule files are read on every call, and a user needs to hear
// of a problem once, not once per call.
void warn_once(const std::string& line) {
  log::warn("{}", line);
  log::write_stderr_once(fmt::format("brevitron: {}\n", line));
}

void report(const std::filesystem::path& path, std::string_view problem) {
  warn_once(fmt::format("W_PRIVACY_RULE_FILE:\"{}\":{}", path.string(), problem));
}

// `bytes` as UTF-8 when they are UTF-16 with a byte-order mark (a file saved
// by an editor that writes UTF-16); an unpaired surrogate becomes U+FFFD.
std::optional<std::string> utf16_to_utf8(std::string_view bytes) {
  if (bytes.size() < 2) return std::nullopt;
  const auto b0 = static_cast<unsigned char>(bytes[0]);
  const auto b1 = static_cast<unsigned char>(bytes[1]);
  const bool little = b0 == 0xFF && b1 == 0xFE;
  if (!little && !(b0 == 0xFE && b1 == 0xFF)) return std::nullopt;
  const auto unit = [&](std::size_t i) -> std::uint32_t {
    const auto lo = static_cast<unsigned char>(bytes[little ? i : i + 1]);
    const auto hi = static_cast<unsigned char>(bytes[little ? i + 1 : i]);
    return (std::uint32_t{hi} << 8) | lo;
  };
  std::string out;
  const auto put = [&](std::uint32_t cp) { text::append_utf8(out, static_cast<char32_t>(cp)); };
  for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
    const std::uint32_t u = unit(i);
    if (u >= 0xD800 && u < 0xDC00 && i + 3 < bytes.size()) {
      const std::uint32_t low = unit(i + 2);
      if (low >= 0xDC00 && low < 0xE000) {
        put(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    put(u >= 0xD800 && u < 0xE000 ? 0xFFFD : u);
  }
  return out;
}

// The file's text, or nothing. A missing file is the normal case and says
// nothing; everything else that keeps a present file from being used is
// logged. A UTF-8 byte-order mark is dropped and a UTF-16 file decoded; lines
// that are not UTF-8 are left out of the text (and logged once, by number),
// so one stray byte costs its line, not the file.
std::optional<std::string> read_rule_file(const std::filesystem::path& path) {
  auto content = config_file::read_bytes(path, PrivacyPlugin::kRuleFileMaxBytes);
  if (!content) {
    if (content.error().kind != config_file::ReadError::Kind::kAbsent) report(path, content.error().message);
    return std::nullopt;
  }
  if (std::optional<std::string> decoded = utf16_to_utf8(*content)) content = std::move(*decoded);
  std::string_view bytes = *content;
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  if (text::is_valid_utf8(bytes)) return std::string(bytes);
  std::string kept;
  std::vector<std::size_t> skipped;
  std::size_t number = 0;
  for (std::size_t begin = 0; begin < bytes.size();) {
    const std::size_t end = next_line_start(bytes, begin);
    const std::string_view line = bytes.substr(begin, end - begin);
    ++number;
    begin = end;
    if (text::is_valid_utf8(line)) {
      kept.append(line);
    } else {
      // An empty line in its place keeps the numbers of the lines after it.
      kept.push_back('\n');
      skipped.push_back(number);
    }
  }
  std::string numbers;
  for (std::size_t n : skipped) fmt::format_to(std::back_inserter(numbers), "{}{}", numbers.empty() ? "" : ",", n);
  report(path, fmt::format("line(s) {} not valid UTF-8, skipped", numbers));
  return kept;
}

// Calls `visit` with each trimmed line that is neither blank nor a "#" comment, and its line number.
template <typename Visit>
void for_each_entry(std::string_view content, Visit visit) {
  std::size_t number = 0;
  for (std::string_view line : text::lines(content, text::LineBreaks::kLf)) {
    ++number;
    const std::string_view entry = text::trim(line);
    if (entry.empty() || entry.front() == '#') continue;
    visit(entry, number);
  }
}

}  // namespace

const std::shared_ptr<const PrivacyPlugin::UserRules>& PrivacyPlugin::no_user_rules() {
  static const auto& none = *new std::shared_ptr<const UserRules>(std::make_shared<const UserRules>());
  return none;
}

PrivacyPlugin::PrivacyPlugin()
    : PrivacyPlugin(load_custom_patterns(std::filesystem::path(kRulesFile)),
                    load_allowlist(std::filesystem::path(kAllowlistFile))) {}

PrivacyPlugin::PrivacyPlugin(std::vector<Regex> user_rules, AllowList allowlist)
    : user_(user_rules.empty() && allowlist.empty()
                ? no_user_rules()
                : std::make_shared<const UserRules>(UserRules{std::move(user_rules), std::move(allowlist)})) {
  // The rule words are searched in every text: their automaton is built now.
  // A rule's expression is compiled once its words are first found.
  rule_words();
}

PrivacyPlugin PrivacyPlugin::base() { return PrivacyPlugin(std::vector<Regex>{}, AllowList{}); }

std::vector<Regex> PrivacyPlugin::load_custom_patterns(const std::filesystem::path& path) {
  std::vector<Regex> rules;
  const std::optional<std::string> content = read_rule_file(path);
  if (!content) return rules;
  for_each_entry(*content, [&](std::string_view entry, std::size_t number) {
    Result<Regex> compiled = Regex::compile(entry);
    if (compiled) {
      rules.push_back(std::move(*compiled));
    } else {
      report(path, fmt::format("line {} skipped: {}", number, compiled.error().message));
    }
  });
  return rules;
}

PrivacyPlugin::AllowList PrivacyPlugin::load_allowlist(const std::filesystem::path& path) {
  AllowList allowed;
  const std::optional<std::string> content = read_rule_file(path);
  if (!content) return allowed;
  for_each_entry(*content, [&](std::string_view entry, std::size_t) { allowed.emplace(entry); });
  return allowed;
}

namespace {

// The regions of `text` that hold rule words, in order. A large text is
// searched by the workers, a block each.
std::vector<Region> find_regions(std::string_view text, std::size_t parallel_bytes, bool parallel) {
  std::vector<Region> found;
  if (!parallel) {
    collect_regions(text, 0, text.size(), found);
    return found;
  }
  // Blocks start at line starts, so no rule word straddles two; a block's
  // regions may reach into the next block and are merged with its regions below.
  std::vector<std::size_t> bounds{0};
  while (bounds.back() < text.size()) {
    const std::size_t want = bounds.back() + std::max<std::size_t>(parallel_bytes, 1);
    bounds.push_back(want >= text.size() ? text.size() : next_line_start(text, want - 1));
  }
  std::vector<std::vector<Region>> per_block(bounds.size() - 1);
  tbb::parallel_for(std::size_t{0}, per_block.size(),
                    [&](std::size_t i) { collect_regions(text, bounds[i], bounds[i + 1], per_block[i]); });
  for (const std::vector<Region>& regions : per_block) {
    for (const Region& r : regions) add_region(found, r);
  }
  return found;
}

// Each region redacted, or nullopt where its rules changed nothing. No match
// crosses a region's edge, and every assertion of the rules reads a region's
// first and last line as it reads them in the whole text, so each region is
// redacted on its own.
std::vector<std::optional<std::string>> redact_regions(std::string_view text, const std::vector<Region>& regions,
                                                       bool parallel) {
  std::vector<std::optional<std::string>> redacted(regions.size());
  const auto redact_region = [&](std::size_t i) {
    const Region& r = regions[i];
    redacted[i] = apply_rules(text.substr(r.begin, r.end - r.begin), r.rules);
  };
  if (parallel) {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, regions.size()),
                      [&](const tbb::blocked_range<std::size_t>& range) {
                        for (std::size_t i = range.begin(); i != range.end(); ++i) redact_region(i);
                      });
  } else {
    for (std::size_t i = 0; i < regions.size(); ++i) redact_region(i);
  }
  return redacted;
}

// The redacted text: the text between changed regions as it was, each
// changed region as redacted; nullopt when no region changed. A large text
// is copied by the workers, in pieces of at most one block, into a buffer on
// huge pages: a fresh buffer of a hundred megabytes costs more in page faults
// than in copying.
std::optional<std::string> join_redacted(std::string_view text, const std::vector<Region>& regions,
                                         const std::vector<std::optional<std::string>>& redacted,
                                         std::size_t parallel_bytes, bool parallel) {
  struct Piece {
    const char* from;
    std::size_t size;
    std::size_t at;
  };
  std::vector<Piece> pieces;
  std::size_t size = 0;
  const auto add = [&](std::string_view part) {
    for (std::size_t done = 0; done < part.size();) {
      const std::size_t n = std::min(part.size() - done, std::max<std::size_t>(parallel_bytes, 1));
      pieces.push_back({part.data() + done, n, size});
      size += n;
      done += n;
    }
  };
  if (std::none_of(redacted.begin(), redacted.end(), [](const auto& r) { return r.has_value(); })) return std::nullopt;
  std::size_t copied = 0;
  for (std::size_t i = 0; i < regions.size(); ++i) {
    if (!redacted[i]) continue;
    add(text.substr(copied, regions[i].begin - copied));
    add(*redacted[i]);
    copied = regions[i].end;
  }
  add(text.substr(copied));
  std::string out;
  overwrite_to_size(out, size, [&](char* buffer) {
    const auto copy = [&](std::size_t i) { std::memcpy(buffer + pieces[i].at, pieces[i].from, pieces[i].size); };
    if (parallel) {
      advise_huge_pages(buffer, size);
      tbb::parallel_for(std::size_t{0}, pieces.size(), copy);
    } else {
      for (std::size_t i = 0; i < pieces.size(); ++i) copy(i);
    }
  });
  return out;
}

// A rule's expression is JIT-compiled at once where its regions add up to
// this much (more for one the interpreter skips through; the expression
// decides): they are searched one by one, each too short to repay compiling
// alone, and interpreted these expressions cost many times more per byte.
// The two word-diff rules, which seldom run where their words stand, are
// left to count for themselves.
constexpr std::size_t kRuleWorkHintBytes = 2048;

void expect_rule_work(const std::vector<Region>& regions) {
  std::array<std::size_t, kRuleCount> bytes{};
  for (const Region& r : regions) {
    for (RuleMask rules = r.rules; rules.any(); rules = rules.without_lowest()) bytes[rules.lowest()] += r.end - r.begin;
  }
  for (std::size_t i = 0; i < kRuleCount; ++i) {
    if (bytes[i] < kRuleWorkHintBytes || i == kPrivateKeyRule || i == kWordDiffPairRule || i == kWordDiffSideRule) {
      continue;
    }
    rule_pattern(i).expect_much_work(bytes[i]);
  }
}

}  // namespace

std::optional<std::string> redact_builtin(std::string_view text, std::size_t parallel_bytes) {
  const bool parallel = text.size() >= parallel_bytes;
  std::vector<Region> found = find_regions(text, parallel_bytes, parallel);
  if (found.empty()) return std::nullopt;
  expect_rule_work(found);
  const std::size_t piece_bytes = std::max<std::size_t>(parallel_bytes / 16, 1);
  const std::vector<Region> regions = parallel ? cut_regions(text, found, piece_bytes) : std::move(found);
  return join_redacted(text, regions, redact_regions(text, regions, parallel), parallel_bytes, parallel);
}

std::string redact_builtin_whole(std::string_view text) {
  std::optional<std::string> out = apply_rules(text, kAllRules);
  return out ? std::move(*out) : std::string(text);
}

namespace {

// Limit hits that the user's rules may spend in one call, all rules together:
// each costs a full match limit, so a catastrophic rule costs a bounded time.
constexpr std::size_t kUserRuleLimitHits = 8;

// Whether `text` holds the byte `b`. A large text is searched by the workers,
// a block each: one thread reading a whole input is a stretch at the start of
// the call that nothing else overlaps.
bool holds_byte(std::string_view text, char b) {
  constexpr std::size_t kBlockBytes = kParallelRedactBytes;
  if (text.size() < 2 * kBlockBytes) return text.find(b) != std::string_view::npos;
  std::atomic<bool> found{false};
  tbb::parallel_for(std::size_t{0}, (text.size() + kBlockBytes - 1) / kBlockBytes, [&](std::size_t i) {
    if (found.load(std::memory_order_relaxed)) return;
    if (text.substr(i * kBlockBytes, kBlockBytes).find(b) != std::string_view::npos) {
      found.store(true, std::memory_order_relaxed);
    }
  });
  return found.load(std::memory_order_relaxed);
}

// Opens a step's copy of the whole text at its first hit: `out` is the buffer
// an earlier step wrote (or an empty one) and is emptied but keeps its room,
// so a large input's later steps write into pages already faulted in, and the
// room is taken at once, not a buffer doubled (and copied again) as it grows.
void start_copy(std::string& out, std::size_t copied, std::size_t room) {
  if (copied != 0) return;
  out.clear();
  out.reserve(room);
}

// Each line that holds a terminal escape sequence and, with its escapes
// removed, holds a secret, as that line without escapes and redacted; or
// nullopt when there is none. Coloured output puts escapes between a key and
// its value, where no rule sees through them, and a plugin that removes them
// would then write the secret in clear.
bool redact_coloured_lines(std::string_view text, std::string& out) {
  if (!holds_byte(text, '\x1b')) return false;
  std::size_t copied = 0;
  for (std::size_t esc = text.find('\x1b'); esc != std::string_view::npos;) {
    const std::size_t lf = esc == 0 ? std::string_view::npos : text.rfind('\n', esc - 1);
    const std::size_t begin = lf == std::string_view::npos ? 0 : lf + 1;
    const std::size_t end = next_line_start(text, esc);
    const std::string_view line = text.substr(begin, end - begin);
    if (std::optional<std::string> plain = text::strip_ansi_if_changed(line)) {
      if (std::optional<std::string> redacted = redact_builtin(*plain)) {
        start_copy(out, copied, text.size());
        out.append(text.substr(copied, begin - copied));
        out.append(*redacted);
        copied = end;
      }
    }
    esc = text.find('\x1b', end);
  }
  if (copied == 0) return false;
  out.append(text.substr(copied));
  return true;
}

// Values given to "::add-mask::", as CI runners take them: each is masked on
// every line from its own on, whatever else the line holds. A variable
// ("::add-mask::$TOKEN", shown in documentation), the command quoted in
// prose with a blank or a quote after it ("`::add-mask::`, on ...",
// "::add-mask:: value") and a label are no value.
constexpr std::string_view kAddMask = "::add-mask::";
constexpr std::size_t kShortestMaskedValue = 4;
constexpr std::string_view kMaskLabel = "[SEC]";

bool redact_masked_values(std::string_view text, std::string& out) {
  std::size_t at = text.find(kAddMask);
  if (at == std::string_view::npos) return false;
  // Each value once, with the start of the line that masks it first.
  std::vector<std::string> values;
  std::vector<std::size_t> from;
  for (; at != std::string_view::npos; at = text.find(kAddMask, at + kAddMask.size())) {
    const std::size_t lf = at == 0 ? std::string_view::npos : text.rfind('\n', at - 1);
    const std::size_t line_begin = lf == std::string_view::npos ? 0 : lf + 1;
    // In single quotes the value ends at the closing one.
    const std::string_view ends = at > 0 && text[at - 1] == '\'' ? "\r\n'\\" : "\r\n\"\\";
    const std::size_t begin = at + kAddMask.size();
    std::size_t end = begin;
    while (end < text.size() && ends.find(text[end]) == std::string_view::npos) ++end;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
    const std::string_view value = text.substr(begin, end - begin);
    if (value.size() < kShortestMaskedValue || std::string_view("$%[`\"' \t").find(value.front()) != std::string_view::npos) {
      continue;
    }
    if (std::find(values.begin(), values.end(), value) != values.end()) continue;
    values.emplace_back(value);
    from.push_back(line_begin);
  }
  if (values.empty()) return false;
  // Longer values first, so that where two start at one place the longer is masked whole.
  std::vector<std::size_t> order(values.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return values[a].size() > values[b].size(); });
  std::vector<std::string> patterns;
  for (std::size_t i : order) patterns.push_back(values[i]);
  const AhoCorasick matcher(patterns);
  std::size_t copied = 0;
  for (std::size_t pos = *std::min_element(from.begin(), from.end()); pos < text.size();) {
    const std::optional<PatternMatch> m = matcher.find(text, pos);
    if (!m) break;
    if (m->start < from[order[m->pattern]]) {
      pos = m->start + 1;
      continue;
    }
    start_copy(out, copied, text.size() + kMaskLabel.size());
    out.append(text.substr(copied, m->start - copied));
    out.append(kMaskLabel);
    copied = pos = m->end;
  }
  if (copied == 0) return false;
  out.append(text.substr(copied));
  return true;
}

// A cluster's Secret objects, as manifests, `get -o yaml` or `-o json` and
// the applied-configuration annotation write them: every value under the
// object's "data" or "stringData" is a secret whatever its key ("DB_URL",
// "CONN"), and base64 hides any word a rule could read in it. A ConfigMap's
// data is left alone. Objects are found by their kind, which may stand before
// or after the data: a YAML object by the indentation of its keys, a JSON one
// by its braces.
constexpr std::string_view kSecretKind = "Secret";
constexpr std::string_view kObjectValueLabel = "[SEC]";

struct Replacement {
  std::size_t begin;
  std::size_t end;
  std::string text;
};

// A line of `text`: [begin, end) without its line break; `next` starts the next line.
struct TextLine {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t next = 0;
};

TextLine line_at(std::string_view text, std::size_t begin) {
  TextLine line{begin, begin, next_line_start(text, begin)};
  line.end = line.next;
  if (line.end > begin && text[line.end - 1] == '\n') --line.end;
  if (line.end > begin && text[line.end - 1] == '\r') --line.end;
  return line;
}

std::size_t line_start_of(std::string_view text, std::size_t pos) {
  const std::size_t lf = pos == 0 ? std::string_view::npos : text.rfind('\n', pos - 1);
  return lf == std::string_view::npos ? 0 : lf + 1;
}

// A YAML line read for its place in a mapping: the column of its key (after a
// list item's "- "), whether it starts a list item, and whether it holds
// nothing but blanks or a comment.
struct YamlLine {
  std::size_t indent = 0;
  std::size_t key_column = 0;
  bool item = false;
  bool empty = false;
};

YamlLine read_yaml_line(std::string_view line) {
  YamlLine y;
  y.indent = std::min(line.find_first_not_of(' '), line.size());
  y.key_column = y.indent;
  const std::string_view rest = line.substr(y.indent);
  y.empty = rest.find_first_not_of(" \t") == std::string_view::npos || rest.front() == '#';
  if (rest.starts_with("- ")) {
    y.item = true;
    y.key_column = std::min(line.find_first_not_of(' ', y.indent + 2), line.size());
  }
  return y;
}

// Whether `line`, from `column` on, is a mapping key: a plain or quoted name, then ":" and a blank or the end.
bool is_yaml_key_at(std::string_view line, std::size_t column) {
  const std::string_view rest = line.substr(std::min(column, line.size()));
  if (rest.empty()) return false;
  std::size_t colon = 0;
  if (rest.front() == '"' || rest.front() == '\'') {
    const std::size_t close = rest.find(rest.front(), 1);
    if (close == std::string_view::npos) return false;
    colon = close + 1;
  } else {
    colon = rest.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    if (rest.substr(0, colon).find_first_of(" \t#{}[],") != std::string_view::npos) return false;
  }
  return colon < rest.size() && rest[colon] == ':' && (colon + 1 == rest.size() || rest[colon + 1] == ' ');
}

// The key of the mapping line `line` at `column` equals `key` and nothing but a comment follows its colon.
bool yaml_opens_map(std::string_view line, std::size_t column, std::string_view key) {
  std::string_view rest = line.substr(std::min(column, line.size()));
  if (!rest.starts_with(key)) return false;
  rest.remove_prefix(key.size());
  if (!rest.starts_with(':')) return false;
  rest.remove_prefix(1);
  const std::size_t more = rest.find_first_not_of(" \t");
  return more == std::string_view::npos || rest[more] == '#';
}

// Whether a value as written (quotes and all) holds nothing to hide: empty, null, or a label already.
bool holds_no_object_value(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  if (value.empty() || value == "~" || value == "null") return true;
  return value.front() == '[' && value.back() == ']' && value.size() <= 10 &&
         std::all_of(value.begin() + 1, value.end() - 1, [](char c) { return c >= 'A' && c <= 'Z'; });
}

// The values of the "data" and "stringData" maps of the YAML object whose
// keys stand at `column`, lines [begin, end) of `text`.
void yaml_object_values(std::string_view text, std::size_t begin, std::size_t end, std::size_t column,
                        std::vector<Replacement>& out) {
  for (std::size_t pos = begin; pos < end;) {
    const TextLine line = line_at(text, pos);
    pos = line.next;
    const std::string_view view = text.substr(line.begin, line.end - line.begin);
    const YamlLine y = read_yaml_line(view);
    if (y.empty || y.key_column != column ||
        (!yaml_opens_map(view, column, "data") && !yaml_opens_map(view, column, "stringData"))) {
      continue;
    }
    // The map's entries: the lines indented deeper than its key. An entry's
    // value goes on over the lines indented deeper than the entry (a block
    // value, a plain or quoted one folded over lines).
    std::size_t entry_column = std::string_view::npos;
    std::optional<Replacement> open;  // the entry being read
    std::size_t open_value_column = 0;
    bool block = false;
    const auto close_entry = [&] {
      if (open && !open->text.empty()) out.push_back(std::move(*open));
      open.reset();
    };
    while (pos < end) {
      const TextLine entry = line_at(text, pos);
      const std::string_view ev = text.substr(entry.begin, entry.end - entry.begin);
      const YamlLine ey = read_yaml_line(ev);
      if (ey.empty && ev.find_first_not_of(" \t") == std::string_view::npos) {
        pos = entry.next;
        continue;
      }
      if (ey.indent <= column) break;
      if (entry_column == std::string_view::npos) entry_column = ey.indent;
      // A plain value of base64 or text goes on over lines, but no such value
      // goes on with a line of markup: an XML element indented below the
      // object ("<SigningKey>$(SigningKey)</SigningKey>") is the next document's.
      if (!block && ey.indent > entry_column && ev.substr(ey.indent).starts_with('<')) {
        close_entry();
        break;
      }
      if (ey.indent > entry_column && !(ey.empty && !block)) {
        // A later line of the entry's value.
        if (open) {
          if (block && open->begin == open->end) {
            open->begin = entry.begin;
            open->text = std::string(ey.indent, ' ') + std::string(kObjectValueLabel);
          } else if (!block && open->text.empty()) {
            open->begin = entry.begin;
            open_value_column = ey.indent;
            open->text = std::string(open_value_column, ' ') + "'" + std::string(kObjectValueLabel) + "'";
          }
          open->end = entry.end;
        }
        pos = entry.next;
        continue;
      }
      close_entry();
      pos = entry.next;
      if (ey.indent != entry_column || ey.empty || !is_yaml_key_at(ev, ey.indent)) continue;
      // The value after "key:".
      std::size_t colon = ey.indent;
      if (ev[colon] == '"' || ev[colon] == '\'') colon = ev.find(ev[colon], colon + 1) + 1;
      else colon = ev.find(':', colon);
      const std::size_t value_begin = std::min(ev.find_first_not_of(" \t", colon + 1), ev.size());
      std::string_view value = ev.substr(value_begin);
      if (!value.empty() && value.front() != '"' && value.front() != '\'') {
        if (const std::size_t comment = value.find(" #"); comment != std::string_view::npos) value = value.substr(0, comment);
      }
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
      block = !value.empty() && (value.front() == '|' || value.front() == '>') &&
              value.find_first_not_of("|>+-0123456789") == std::string_view::npos;
      if (block) {
        // The indicator stays; the block's lines become one label.
        open = Replacement{entry.next, entry.next, {}};
        continue;
      }
      if (value.empty()) {
        // A plain value on the lines after its key.
        open = Replacement{entry.next, entry.next, {}};
        continue;
      }
      if (holds_no_object_value(value)) continue;
      const std::size_t at = entry.begin + value_begin;
      open = Replacement{at, at + value.size(), "'" + std::string(kObjectValueLabel) + "'"};
    }
    close_entry();
  }
}

// The lines [begin, end) of the YAML object whose "kind" key stands at
// `column` on the line starting at `kind_line`: the lines around it indented
// as deep or deeper, up to the list item's "- " that starts the object.
std::pair<std::size_t, std::size_t> yaml_object_lines(std::string_view text, std::size_t kind_line, std::size_t column,
                                                      bool kind_starts_item) {
  const auto belongs = [&](const TextLine& line) {
    const std::string_view view = text.substr(line.begin, line.end - line.begin);
    if (view.starts_with("---") || view.starts_with("...")) return false;
    const YamlLine y = read_yaml_line(view);
    if (y.empty) return true;
    if (y.indent > column) return true;
    // A list at the key's own indentation, as some writers put a key's items.
    if (y.indent == column) return y.item || is_yaml_key_at(view, column);
    return false;
  };
  std::size_t begin = kind_line;
  while (!kind_starts_item && begin > 0) {
    const TextLine prev = line_at(text, line_start_of(text, begin - 1));
    const std::string_view view = text.substr(prev.begin, prev.end - prev.begin);
    const YamlLine y = read_yaml_line(view);
    if (!y.empty && y.item && y.key_column == column && y.indent < column) {
      begin = prev.begin;
      break;
    }
    if (!belongs(prev)) break;
    begin = prev.begin;
  }
  std::size_t end = line_at(text, kind_line).next;
  while (end < text.size()) {
    const TextLine next = line_at(text, end);
    if (!belongs(next)) break;
    end = next.next;
  }
  return {begin, end};
}

// A run of backslashes and then a quote at `pos` (a JSON string's quote, or
// one escaped when the JSON stands inside another string): its length, or 0.
std::size_t quote_run_at(std::string_view text, std::size_t pos) {
  std::size_t i = pos;
  while (i < text.size() && text[i] == '\\') ++i;
  return i < text.size() && text[i] == '"' ? i + 1 - pos : 0;
}

// The end of the string whose content starts at `pos` and whose quotes are
// escaped by `level` backslashes: the position of its closing quote run, or npos.
std::size_t json_string_end(std::string_view text, std::size_t pos, std::size_t level, std::size_t limit) {
  for (std::size_t q = text.find('"', pos); q != std::string_view::npos && q < limit; q = text.find('"', q + 1)) {
    std::size_t run = 0;
    while (q - run > pos && text[q - run - 1] == '\\') ++run;
    if (level == 0 ? run % 2 == 0 : run == level) return q - run;
    if (level > 0 && run < level) return std::string_view::npos;
  }
  return std::string_view::npos;
}

// Blanks, and line breaks written as escapes when the JSON stands inside a string.
std::size_t skip_json_blanks(std::string_view text, std::size_t pos, std::size_t limit) {
  while (pos < limit) {
    const char c = text[pos];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++pos;
    } else if (c == '\\' && pos + 1 < limit && (text[pos + 1] == 'n' || text[pos + 1] == 'r' || text[pos + 1] == 't')) {
      pos += 2;
    } else {
      break;
    }
  }
  return pos;
}

// At `pos`, the key `key` in quotes escaped by `level` backslashes and its
// colon: the position after the colon and its blanks, or npos.
std::size_t json_key_at(std::string_view text, std::size_t pos, std::size_t level, std::string_view key,
                        std::size_t limit) {
  if (quote_run_at(text, pos) != level + 1) return std::string_view::npos;
  pos += level + 1;
  if (text.substr(pos, key.size()) != key) return std::string_view::npos;
  pos += key.size();
  if (quote_run_at(text, pos) != level + 1) return std::string_view::npos;
  pos = skip_json_blanks(text, pos + level + 1, limit);
  if (pos >= limit || text[pos] != ':') return std::string_view::npos;
  return skip_json_blanks(text, pos + 1, limit);
}

// The string values of the JSON map whose "{" stands before `pos`, up to its "}".
void json_map_values(std::string_view text, std::size_t pos, std::size_t level, std::size_t limit,
                     std::vector<Replacement>& out) {
  while (true) {
    pos = skip_json_blanks(text, pos, limit);
    while (pos < limit && text[pos] == ',') pos = skip_json_blanks(text, pos + 1, limit);
    if (pos >= limit || quote_run_at(text, pos) != level + 1) return;
    const std::size_t key_end = json_string_end(text, pos + level + 1, level, limit);
    if (key_end == std::string_view::npos) return;
    pos = skip_json_blanks(text, key_end + level + 1, limit);
    if (pos >= limit || text[pos] != ':') return;
    pos = skip_json_blanks(text, pos + 1, limit);
    if (quote_run_at(text, pos) == level + 1) {
      const std::size_t value_begin = pos + level + 1;
      const std::size_t value_end = json_string_end(text, value_begin, level, limit);
      if (value_end == std::string_view::npos) return;
      if (!holds_no_object_value(text.substr(value_begin, value_end - value_begin))) {
        out.push_back({value_begin, value_end, std::string(kObjectValueLabel)});
      }
      pos = value_end + level + 1;
    } else {
      // null, or something no writer of these objects puts there.
      while (pos < limit && text[pos] != ',' && text[pos] != '}') ++pos;
    }
  }
}

// The values of the "data" and "stringData" maps among the members of the
// JSON object (open, close), quoted at `level`.
void json_object_values(std::string_view text, std::size_t open, std::size_t close, std::size_t level,
                        std::vector<Replacement>& out) {
  std::size_t depth = 0;
  for (std::size_t pos = open + 1; pos < close; ++pos) {
    const char c = text[pos];
    if (c == '{' || c == '[') {
      ++depth;
    } else if ((c == '}' || c == ']') && depth > 0) {
      --depth;
    } else if (c == '"' || c == '\\') {
      for (std::string_view key : {std::string_view("data"), std::string_view("stringData")}) {
        if (depth > 0) break;
        const std::size_t value = json_key_at(text, pos, level, key, close);
        if (value != std::string_view::npos && value < close && text[value] == '{') {
          json_map_values(text, value + 1, level, close, out);
        }
      }
      // A string's content holds no member and no bracket of this object.
      if (const std::size_t run = quote_run_at(text, pos); run == level + 1) {
        const std::size_t end = json_string_end(text, pos + run, level, close);
        if (end == std::string_view::npos) return;
        pos = end + level;
      }
    }
  }
}

// Where a JSON object opens and closes around each position of `at` (sorted):
// braces are paired in one pass over the text; an object that never closes
// runs to the text's end. A position no object holds gets npos.
std::vector<std::pair<std::size_t, std::size_t>> enclosing_objects(std::string_view text,
                                                                   const std::vector<std::size_t>& at) {
  std::vector<std::pair<std::size_t, std::size_t>> found(at.size(), {std::string_view::npos, text.size()});
  std::vector<std::size_t> opens;
  // The positions (indices into `at`) waiting for their object to close, by the depth they stand at.
  std::vector<std::pair<std::size_t, std::size_t>> waiting;
  std::size_t next = 0;
  const auto settle = [&](std::size_t pos) {
    for (; next < at.size() && at[next] < pos; ++next) {
      if (opens.empty()) continue;
      found[next].first = opens.back();
      waiting.emplace_back(opens.size(), next);
    }
  };
  for (std::size_t pos = text.find_first_of("{}"); pos != std::string_view::npos;
       pos = text.find_first_of("{}", pos + 1)) {
    settle(pos);
    if (text[pos] == '{') {
      opens.push_back(pos);
    } else if (!opens.empty()) {
      while (!waiting.empty() && waiting.back().first == opens.size()) {
        found[waiting.back().second].second = pos;
        waiting.pop_back();
      }
      opens.pop_back();
    }
  }
  settle(text.size());
  return found;
}

bool redact_secret_objects(std::string_view text, std::string& out) {
  std::vector<Replacement> replacements;
  std::vector<std::size_t> json_kinds;
  std::vector<std::size_t> json_levels;
  // The lines of the last YAML object read, by the column of its keys.
  std::unordered_map<std::size_t, std::pair<std::size_t, std::size_t>> yaml_objects;
  for (std::size_t at = 0;;) {
    const void* hit = memmem(text.data() + at, text.size() - at, kSecretKind.data(), kSecretKind.size());
    if (hit == nullptr) break;
    const std::size_t p = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
    at = p + kSecretKind.size();
    if (at < text.size() && (text::is_ascii_alnum(text[at]) || text[at] == '_')) continue;
    // Back from the value: its quotes, blanks, the colon, blanks, the key's quotes, "kind".
    std::size_t b = p;
    std::size_t value_quotes = 0;
    while (b > 0 && value_quotes < 8 && (text[b - 1] == '"' || text[b - 1] == '\'' || text[b - 1] == '\\')) {
      --b;
      ++value_quotes;
    }
    while (b > 0 && (text[b - 1] == ' ' || text[b - 1] == '\t')) --b;
    if (b == 0 || text[b - 1] != ':') continue;
    --b;
    while (b > 0 && (text[b - 1] == ' ' || text[b - 1] == '\t')) --b;
    std::size_t key_quotes = 0;
    while (b > 0 && key_quotes < 8 && (text[b - 1] == '"' || text[b - 1] == '\'' || text[b - 1] == '\\')) {
      --b;
      ++key_quotes;
    }
    if (b < 4 || text.substr(b - 4, 4) != "kind") continue;
    const std::size_t kind_at = b - 4;
    if (kind_at > 0 && (text::is_ascii_alnum(text[kind_at - 1]) || text[kind_at - 1] == '_')) continue;
    if (key_quotes > 0 && text[b + key_quotes - 1] == '"') {
      json_kinds.push_back(kind_at);
      json_levels.push_back(key_quotes - 1);
      continue;
    }
    if (key_quotes > 0) continue;
    // A YAML key: only the indentation and a list item's "- " before it, nothing but a comment after the value.
    const std::size_t line_begin = line_start_of(text, kind_at);
    const TextLine line = line_at(text, line_begin);
    const std::string_view view = text.substr(line.begin, line.end - line.begin);
    const YamlLine y = read_yaml_line(view);
    if (y.key_column != kind_at - line_begin) continue;
    std::size_t after = at;
    while (after < line.end && (text[after] == '"' || text[after] == '\'')) ++after;
    while (after < line.end && (text[after] == ' ' || text[after] == '\t')) ++after;
    if (after < line.end && text[after] != '#') continue;
    // A kind repeated inside the object already read adds nothing; reading
    // it again would cost a scan of the object per repetition.
    const auto seen = yaml_objects.find(y.key_column);
    if (seen != yaml_objects.end() && line_begin >= seen->second.first && line_begin < seen->second.second) continue;
    const auto [begin, end] = yaml_object_lines(text, line_begin, y.key_column, y.item);
    yaml_objects.insert_or_assign(y.key_column, std::pair{begin, end});
    yaml_object_values(text, begin, end, y.key_column, replacements);
  }
  if (!json_kinds.empty()) {
    const auto objects = enclosing_objects(text, json_kinds);
    std::unordered_set<std::size_t> read;
    for (std::size_t i = 0; i < json_kinds.size(); ++i) {
      if (objects[i].first == std::string_view::npos || !read.insert(objects[i].first).second) continue;
      json_object_values(text, objects[i].first, objects[i].second, json_levels[i], replacements);
    }
  }
  if (replacements.empty()) return false;
  std::sort(replacements.begin(), replacements.end(),
            [](const Replacement& a, const Replacement& b) { return a.begin < b.begin; });
  start_copy(out, 0, text.size());
  std::size_t copied = 0;
  for (const Replacement& r : replacements) {
    if (r.begin < copied) continue;
    out.append(text.substr(copied, r.begin - copied));
    out.append(r.text);
    copied = r.end;
  }
  out.append(text.substr(copied));
  return true;
}

// The value of a hexadecimal digit, or -1.
constexpr int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// `line` with each six-character escape of a printable character ("\u003d"
// for "=", "\u0077" for "w", "\u00e9" for "é") written as the character, or
// nullopt when it holds none. Quotes, backslashes, controls and halves of
// surrogate pairs stay escaped, so a JSON string stays one.
std::optional<std::string> decode_printable_escapes(std::string_view line) {
  std::string out;
  std::size_t copied = 0;
  for (std::size_t at = line.find("\\u"); at != std::string_view::npos; at = line.find("\\u", at + 1)) {
    if (at + 6 > line.size()) break;
    char32_t c = 0;
    bool hex = true;
    for (std::size_t i = at + 2; i < at + 6 && hex; ++i) {
      const int digit = hex_value(line[i]);
      hex = digit >= 0;
      c = c * 16 + static_cast<char32_t>(std::max(digit, 0));
    }
    if (!hex || c < 0x21 || (c >= 0x7F && c < 0xA0) || (c >= 0xD800 && c < 0xE000) || c == '"' || c == '\'' ||
        c == '\\') {
      continue;
    }
    // An escaped backslash before it makes it text, not an escape.
    std::size_t slashes = 0;
    while (slashes < at && line[at - 1 - slashes] == '\\') ++slashes;
    if (slashes % 2 != 0) continue;
    out.append(line.substr(copied, at - copied));
    text::append_utf8(out, c);
    copied = at + 6;
    at += 5;
  }
  if (copied == 0) return std::nullopt;
  out.append(line.substr(copied));
  return out;
}

// Each line that holds escapes of printable characters and, with them
// decoded, holds a secret, as that line decoded and redacted; or nullopt when
// there is none. Some JSON writers escape "=", "<" or any letter, and no rule
// reads a key or a separator through such an escape.
bool redact_escaped_lines(std::string_view text, std::string& out) {
  std::size_t at = text.find("\\u");
  if (at == std::string_view::npos) return false;
  std::size_t copied = 0;
  while (at != std::string_view::npos) {
    const std::size_t lf = at == 0 ? std::string_view::npos : text.rfind('\n', at - 1);
    const std::size_t begin = lf == std::string_view::npos ? 0 : lf + 1;
    const std::size_t end = next_line_start(text, at);
    const std::string_view line = text.substr(begin, end - begin);
    if (std::optional<std::string> decoded = decode_printable_escapes(line)) {
      std::optional<std::string> redacted = redact_builtin(*decoded);
      // Where the rules read the line as written to the same effect, it keeps
      // its escapes: the pass over the plain text hides what they hide, and
      // the user's "\u2026" comes back as written.
      if (redacted) {
        const std::optional<std::string> as_written = redact_builtin(line);
        const std::string_view plain_result = as_written ? std::string_view(*as_written) : line;
        const std::optional<std::string> plain_decoded = decode_printable_escapes(plain_result);
        if ((plain_decoded ? std::string_view(*plain_decoded) : plain_result) == *redacted) redacted.reset();
      }
      if (redacted) {
        start_copy(out, copied, text.size());
        out.append(text.substr(copied, begin - copied));
        out.append(*redacted);
        copied = end;
      }
    }
    at = text.find("\\u", end);
  }
  if (copied == 0) return false;
  out.append(text.substr(copied));
  return true;
}

}  // namespace

std::optional<std::string> PrivacyPlugin::apply_user_rules(std::string_view text) const {
  std::optional<std::string> out;
  std::string_view current = text;
  std::size_t limit_hits = 0;
  for (const Regex& rule : user_->rules) {
    if (limit_hits >= kUserRuleLimitHits) break;
    std::string next;
    std::size_t copied = 0;
    bool changed = false;
    const auto replace = [&](const Captures& caps, std::size_t offset) {
      const std::string_view matched = caps.str(0);
      const std::size_t start = offset + caps.start();
      const std::size_t end = offset + caps.end();
      // An empty match hides nothing; a label is ours, not the user's text.
      if (matched.empty() || user_->allowlist.contains(matched) || inside_label(current, start, end)) return;
      next.append(current.substr(copied, start - copied));
      next.append(kUserRuleLabel);
      copied = end;
      changed = true;
    };
    // The next search position after a match, one character on after an empty one.
    const auto after = [](std::string_view subject, std::size_t start, std::size_t end) {
      if (end > start) return end;
      std::size_t pos = end + 1;
      while (pos < subject.size() && (static_cast<unsigned char>(subject[pos]) & 0xC0) == 0x80) ++pos;
      return pos;
    };
    // The whole text in one search per match, until a search hits the match
    // limit: from there on, one line at a time, so that the limit costs only
    // the line where it was hit and the matches after it are still found.
    std::size_t pos = 0;
    bool checked = false;
    bool by_line = false;
    while (!by_line && pos <= current.size()) {
      bool limit = false;
      std::optional<Captures> caps = rule.captures_within_limits(current, pos, limit, checked);
      if (!caps) {
        by_line = limit;
        break;
      }
      checked = true;
      replace(*caps, 0);
      pos = after(current, caps->start(), caps->end());
    }
    if (by_line) {
      ++limit_hits;
      while (pos < current.size() && limit_hits < kUserRuleLimitHits) {
        const std::size_t line_begin = pos;
        const std::size_t line_end = next_line_start(current, pos);
        const std::string_view line = current.substr(line_begin, line_end - line_begin);
        for (std::size_t at = 0; at <= line.size();) {
          bool limit = false;
          std::optional<Captures> caps = rule.captures_within_limits(line, at, limit);
          if (!caps) {
            if (limit) ++limit_hits;
            break;
          }
          replace(*caps, line_begin);
          at = after(line, caps->start(), caps->end());
        }
        pos = line_end;
      }
      if (limit_hits >= kUserRuleLimitHits) {
        warn_once(fmt::format("W_PRIVACY_USER_RULE_LIMIT:the rules of {} hit the match limit {} times; the rest "
                              "of the input was not searched by them",
                              kRulesFile, limit_hits));
      } else {
        warn_once(fmt::format("W_PRIVACY_USER_RULE_LIMIT:\"{}\" hit the match limit, searched no further on "
                              "the line where it did",
                              rule.pattern()));
      }
    }
    if (!changed) continue;
    next.append(current.substr(copied));
    out = std::move(next);
    current = *out;
  }
  return out;
}

std::optional<std::string> PrivacyPlugin::redact_if_changed(std::string_view text) const {
  // Each step reads what the steps before it wrote. The text a step replaces
  // is dropped at once: a large input is held twice at most, not once per step.
  std::optional<std::string> out;
  // The steps that find nothing copy nothing; those that do write into the
  // buffer the step before last wrote, which is then read no more.
  std::string spare;
  const auto copy_step = [&](bool (*redact)(std::string_view, std::string&)) {
    if (!redact(out ? std::string_view(*out) : text, spare)) return;
    if (out) {
      std::swap(*out, spare);
    } else {
      out = std::move(spare);
      spare = std::string();
    }
  };
  const auto step = [&](auto&& redact) {
    std::optional<std::string> next = redact(out ? std::string_view(*out) : text);
    if (next) out = std::move(next);
  };
  // Masked values first: their masks are still there to be read.
  copy_step(redact_masked_values);
  copy_step(redact_secret_objects);
  copy_step(redact_coloured_lines);
  copy_step(redact_escaped_lines);
  // The rules write their own copy: the spare room goes first.
  spare = std::string();
  step([](std::string_view plain) { return redact_builtin(plain); });
  if (!input_redacted_) step([this](std::string_view redacted) { return apply_user_rules(redacted); });
  if (!out || *out == text) return std::nullopt;
  return out;
}

std::string PrivacyPlugin::redact_text(std::string_view text) const {
  std::optional<std::string> redacted = redact_if_changed(text);
  return redacted ? std::move(*redacted) : std::string(text);
}

Detection PrivacyPlugin::detect(const Slice& slice) const {
  return Detection{redact_if_changed(slice.text()).has_value(), kPrivacyConfidence};
}

bool PrivacyPlugin::may_detect(const Slice& /*slice*/, const SliceProfile& profile) const {
  // A user rule may match anything (unless the input was redacted whole).
  if (!user_->rules.empty() && !input_redacted_) return true;
  // No built-in rule matches a text without one of its words.
  const std::vector<std::string>& words = rule_words().texts();
  return std::any_of(words.begin(), words.end(), [&](const std::string& word) { return profile.may_contain(word); });
}

std::string PrivacyPlugin::legend(std::string_view redacted) {
  const auto counts = count_labels(redacted);
  std::size_t total = 0;
  for (std::size_t count : counts) total += count;
  if (total < kLegendMinLabels) return {};
  std::string legend = "[legend]";
  for (std::size_t i = 0; i < kLabels.size(); ++i) {
    if (counts[i] > 0) fmt::format_to(std::back_inserter(legend), " {}={}", kLabels[i].text, kLabels[i].description);
  }
  legend += " (irreversible)";
  return legend;
}

std::string PrivacyPlugin::compress_text(std::string_view text) const {
  std::string redacted = redact_text(text);
  const std::string line = legend(redacted);
  if (line.empty()) return redacted;
  redacted.push_back('\n');
  redacted += line;
  return redacted;
}

PluginResult PrivacyPlugin::compress(const Slice& slice, const DictionaryEngine& /*dict*/, DedupEngine& /*dedup*/,
                                     Arena& /*arena*/) const {
  CompressResult result = CompressResult::single_text(compress_text(slice.text()), name());
  ResultMetadata metadata;
  metadata.insert_or_assign("privacy.redacted", "true");
  metadata.insert_or_assign("privacy.mode", "irreversible");
  metadata.insert_or_assign("privacy.user_rule_count", std::to_string(user_->rules.size()));
  result.metadata = std::move(metadata);
  return result;
}

const PrivacyPlugin& builtin_redactor() {
  static const PrivacyPlugin& redactor = *new PrivacyPlugin(PrivacyPlugin::base());
  return redactor;
}

}  // namespace brevitron
