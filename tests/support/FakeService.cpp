#include "support/FakeService.h"

#include <sodium.h>
#include <stdexcept>

namespace pellix::test {

// The signed login message is this text, the nonce, a colon and the fingerprint. A signer must use
// exactly the same bytes, or the verify step answers 401.
const std::string FakeService::authMessagePrefix = "corvane.pellix-auth-v1:";
// Deleting an account needs exactly this text in the body's "confirm" field; the comparison is
// case-sensitive.
const std::string FakeService::destroyConfirmation = "DESTROY";

namespace {

using nlohmann::json;

// Standard base64 with padding. The length macro counts a terminating NUL, so 32 bytes give a
// buffer of 45, of which 44 characters are kept.
std::string base64(const std::string& bytes) {
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1); // the terminating NUL
    return out;
}

// Strict decoding: nullopt unless the whole text is valid base64. Given an end pointer, libsodium
// stops at the first foreign character and may still report success, so the end position has to be
// compared too. The output buffer is as long as the text, which is more than the decoded bytes can
// need.
std::optional<std::string> unbase64(const std::string& text) {
    std::string out(text.size(), '\0');
    size_t length = 0;
    const char* end = nullptr;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                          &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    out.resize(length);
    return out;
}

// Gives two lowercase hex digits per random byte, so 12 bytes become 24 characters. The buffer has
// one place more because sodium_bin2hex also writes a NUL, which the resize drops.
std::string randomHex(size_t bytes) {
    std::string raw(bytes, '\0');
    randombytes_buf(raw.data(), raw.size());
    std::string hex(bytes * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
    hex.resize(bytes * 2);
    return hex;
}

// Big-endian, as SSH writes its length fields: 11 becomes the bytes 00 00 00 0b. The braces build
// the string from four characters, so zero bytes are kept and do not end it.
std::string u32(uint32_t value) {
    return {char(value >> 24), char((value >> 16) & 0xff), char((value >> 8) & 0xff), char(value & 0xff)};
}

// The SSH fingerprint of a raw 32-byte Ed25519 public key, computed here independently of the client.
std::string fingerprintOf(const std::string& publicKey) {
    // SSH puts a length before each field: 4 + 11 bytes for the key type and 4 + 32 for the key,
    // 51 in all. The digest covers this whole blob, not just the raw key.
    const std::string blob = u32(11) + "ssh-ed25519" + u32(32) + publicKey;
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(blob.data()), blob.size());
    std::string text = base64(std::string(reinterpret_cast<const char*>(digest), sizeof digest));
    // SSH prints fingerprints without base64 padding: a 32-byte digest encodes to 44 characters
    // with one '=', which leaves 43.
    while (!text.empty() && text.back() == '=') {
        text.pop_back();
    }
    return "SHA256:" + text;
}

// Accepts both cases and returns -1 for a character that is not a hex digit; percentDecode relies
// on that to tell an escape from a plain '%'.
int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Turns "%41" into 4 * 16 + 1 = 65, the letter A. A '%' without two hex digits after it stays as
// it is, and so does '+', which has no special meaning in a path.
std::string percentDecode(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out += char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            // Skips the two digits; the loop's own increment moves past the '%'.
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Splits on '/' before decoding, so an escaped slash stays inside its segment:
// "/api/v1/plans/a%2Fb" gives "api", "v1", "plans" and "a/b". Empty segments are dropped, which
// makes a leading, doubled or trailing slash harmless to routing.
std::vector<std::string> segmentsOf(const std::string& path) {
    std::vector<std::string> segments;
    size_t start = 0;
    while (start <= path.size()) {
        const size_t slash = path.find('/', start);
        const std::string segment = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (!segment.empty()) {
            segments.push_back(percentDecode(segment));
        }
        if (slash == std::string::npos) {
            break;
        }
        start = slash + 1;
    }
    return segments;
}

// Guards later body[key] reads: indexing a const json object with a missing key is undefined, and
// get<std::string>() throws on another type. It is false for a null body too, so an empty request
// ends in a 400.
bool isText(const json& body, const char* key) {
    return body.is_object() && body.contains(key) && body[key].is_string();
}

FakeReply ok(const json& body) {
    return FakeReply::json(200, body);
}

FakeReply noContent() {
    FakeReply reply;
    reply.status = 204;
    // Without a content type and a body, sendReply has nothing to set for this reply.
    reply.contentType.clear();
    return reply;
}

FakeReply notFound() {
    return FakeReply::error(404, "not found");
}

FakeReply badRequest(const std::string& message) {
    return FakeReply::error(400, message);
}

} // namespace

FakeReply FakeReply::json(int status, const nlohmann::json& body) {
    FakeReply reply;
    reply.status = status;
    reply.body = body.dump();
    return reply;
}

FakeReply FakeReply::error(int status, const std::string& message) {
    return json(status, {{"error", message}});
}

FakeReply FakeReply::unauthorized(const std::string& message) {
    return error(401, message);
}

// The value is sent as given, so a test can pass seconds, a date or malformed text. With nullopt
// the 429 carries no Retry-After header.
FakeReply FakeReply::rateLimited(const std::optional<std::string>& retryAfter) {
    FakeReply reply = error(429, "slow down");
    if (retryAfter) {
        reply.headers.emplace_back("Retry-After", *retryAfter);
    }
    return reply;
}

FakeReply FakeReply::quotaExceeded(const std::string& message) {
    return error(413, message);
}

// A reply whose body is not JSON, as a proxy in front of a service might send, under whatever
// status the caller picks.
FakeReply FakeReply::html(int status) {
    FakeReply reply;
    reply.status = status;
    reply.contentType = "text/html";
    reply.body = "<html><body><h1>Bad gateway</h1></body></html>";
    return reply;
}

// A delay and no answer of its own: with passThrough set, handle waits and then routes the request
// as usual, so it still takes effect on the state.
FakeReply FakeReply::slow(std::chrono::milliseconds delay) {
    FakeReply reply;
    reply.delay = delay;
    reply.passThrough = true;
    return reply;
}

// Sends the chunks in order, one JSON text per line by its content type. With cut set, the
// connection closes after the last chunk without the end marker of a chunked reply, so the client
// can tell that the reply is incomplete.
FakeReply FakeReply::stream(std::vector<FakeChunk> chunks, bool cut) {
    FakeReply reply;
    reply.contentType = "application/x-ndjson";
    reply.chunks = std::move(chunks);
    reply.cut = cut;
    return reply;
}

// The delay comes before each piece, the first included, so 3 pieces with 100 ms between them take
// about 300 ms. The count must not be negative, since it is converted to size_t.
FakeReply FakeReply::trickle(int count, const std::string& piece, std::chrono::milliseconds every) {
    FakeReply reply;
    reply.contentType = "text/plain";
    reply.chunks = std::vector<FakeChunk>(size_t(count), FakeChunk{piece, every});
    return reply;
}

FakeReply FakeReply::events(const std::vector<nlohmann::json>& events) {
    std::vector<FakeChunk> chunks;
    for (const nlohmann::json& event : events) {
        // dump() without an indent stays on one line and escapes newlines inside strings, so one
        // event is exactly one line.
        chunks.push_back({event.dump() + "\n", std::chrono::milliseconds(0)});
    }
    return stream(std::move(chunks));
}

namespace {

// Overrides win over the defaults, and keys the defaults lack are added. The merge covers the top
// level; a nested object is replaced whole. Overrides that are not an object, such as null, change
// nothing.
json withOverrides(json record, const json& overrides) {
    if (overrides.is_object()) {
        record.update(overrides);
    }
    return record;
}

} // namespace

// Builds a complete record from the id: "s1" gives the session id "session-s1" and the title
// "Session s1". Routes find a session by "nanoid", while an upload is matched by "session_id" and
// "provider", so override those two to let an upload hit a prepared record.
nlohmann::json FakeService::sessionRecord(const std::string& nanoid, const nlohmann::json& overrides) {
    return withOverrides({{"nanoid", nanoid},
                          {"session_id", "session-" + nanoid},
                          {"provider", "claude"},
                          {"slug", nanoid},
                          {"title", "Session " + nanoid},
                          {"privacy", "private"},
                          {"versions", 1},
                          {"url", "https://corvane.pellix/s/" + nanoid},
                          {"created_at", "2025-01-01 00:00:00"},
                          {"updated_at", "2025-01-01 00:00:00"}},
                         overrides);
}

// A later push is matched to this record by its name, not by its nanoid, so two records with one
// name are hard to tell apart in a test.
nlohmann::json FakeService::planRecord(const std::string& nanoid, const std::string& name,
                                       const nlohmann::json& overrides) {
    return withOverrides({{"nanoid", nanoid},
                          {"name", name},
                          {"title", "Plan " + nanoid},
                          {"privacy", "private"},
                          {"versions", 1},
                          {"url", "https://corvane.pellix/p/" + nanoid},
                          {"created_at", "2025-01-01 00:00:00"},
                          {"updated_at", "2025-01-01 00:00:00"}},
                         overrides);
}

nlohmann::json FakeService::skillRecord(const std::string& nanoid, const std::string& name,
                                        const nlohmann::json& overrides) {
    return withOverrides({{"nanoid", nanoid},
                          {"name", name},
                          {"title", name},
                          {"privacy", "private"},
                          {"versions", 1},
                          {"file_count", 1},
                          {"total_size", 100},
                          {"url", "https://corvane.pellix/k/" + nanoid},
                          {"created_at", "2025-01-01 00:00:00"},
                          {"updated_at", "2025-01-01 00:00:00"}},
                         overrides);
}

// The label ties a project to its items: a recursive privacy change reaches the sessions and plans
// whose "project_label" equals it. The two counts are plain fields that the routes do not update.
nlohmann::json FakeService::projectRecord(const std::string& nanoid, const std::string& label,
                                          const nlohmann::json& overrides) {
    return withOverrides({{"nanoid", nanoid},
                          {"label", label},
                          {"privacy", "private"},
                          {"sessions", 0},
                          {"plans", 0},
                          {"url", "https://corvane.pellix/projects/" + nanoid},
                          {"created_at", "2025-01-01 00:00:00"},
                          {"updated_at", "2025-01-01 00:00:00"}},
                         overrides);
}

// The target without its query: "/api/v1/plans?x=1" gives "/api/v1/plans". Without a '?', find
// gives npos and the whole target is returned. Escapes are not decoded.
std::string RecordedRequest::path() const {
    return target.substr(0, target.find('?'));
}

std::optional<std::string> RecordedRequest::header(const std::string& name) const {
    const auto found = headers.find(name);
    if (found == headers.end()) {
        return std::nullopt;
    }
    return found->second;
}

// Throws nlohmann's parse error when the body is empty or is not one JSON text; a session upload,
// being several lines, has to be read through sessionUploads instead.
nlohmann::json RecordedRequest::json() const {
    return nlohmann::json::parse(body);
}

FakeService::FakeService() {
    // libsodium must be ready before its random and signing functions are used. A repeated call
    // returns 1, not an error, so a test program can create several services.
    if (sodium_init() < 0) {
        throw std::runtime_error("libsodium could not be initialised");
    }
    // The four lists exist from here on because the getters read them with at(), which throws on a
    // missing key.
    m_items["sessions"] = json::array();
    m_items["plans"] = json::array();
    m_items["skills"] = json::array();
    m_items["projects"] = json::array();
    m_usage = {{"used_bytes", 1024}, {"used", "1 KB"}, {"limit_bytes", 1048576}, {"limit", "1 MB"}};

    // The handler keeps a pointer to this object and runs on the server's threads, possibly
    // several at once, so shared state must be touched under m_mutex.
    const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
        handle(request, response);
    };
    // One catch-all per method, so routing happens here on the target exactly as sent.
    m_server.Get(".*", handler);
    m_server.Post(".*", handler);
    m_server.Put(".*", handler);
    m_server.Patch(".*", handler);
    m_server.Delete(".*", handler);
    // An idle kept-alive connection occupies a server thread for about a second at most, which
    // keeps shutdown short.
    m_server.set_keep_alive_timeout(1);
    // Small chunks go out at once; otherwise the system could hold them back and merge them, and
    // streamed replies would lose their timing.
    m_server.set_tcp_nodelay(true);
    // The system picks a free port, so services in parallel tests do not collide. Binding happens
    // before the thread starts, so a failure can be thrown here while there is no thread to join.
    m_port = m_server.bind_to_any_port("127.0.0.1");
    if (m_port <= 0) {
        throw std::runtime_error("the fake service cannot bind to 127.0.0.1");
    }
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    // stop() only reaches a server that is already listening.
    while (!m_server.is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

FakeService::~FakeService() {
    {
        // The flag changes under the mutex so that a waiter cannot check it, miss the notification
        // and then sleep its whole delay.
        std::lock_guard lock(m_mutex);
        m_stopped = true;
    }
    // Waiters are woken before the join: a request in the middle of a long delay, or an endless
    // stream, would otherwise keep its server thread busy and the join waiting.
    m_stopping.notify_all();
    m_server.stop();
    m_thread.join();
}

// Takes no lock, so it may be called while m_mutex is held, as route and account do; the port does
// not change after construction.
std::string FakeService::baseURL() const {
    return "http://127.0.0.1:" + std::to_string(m_port);
}

// Scripts are tried in the order they were added, so two for the same path play one after the
// other. An empty method or path matches whatever is sent. A reply is used up after `times`
// matches; zero or less keeps it until clearScripts.
void FakeService::script(const std::string& method, const std::string& path, FakeReply reply, int times) {
    std::lock_guard lock(m_mutex);
    m_scripts.push_back({method, path, std::move(reply), times});
}

void FakeService::clearScripts() {
    std::lock_guard lock(m_mutex);
    m_scripts.clear();
}

// Returns a copy, so the caller can go through it while further requests are being logged.
std::vector<RecordedRequest> FakeService::requests() const {
    std::lock_guard lock(m_mutex);
    return m_log;
}

// Compares the path as sent, without its query and with escapes left in: a request for "a%2Fb" is
// not found under "a/b".
std::vector<RecordedRequest> FakeService::requests(const std::string& method, const std::string& path) const {
    std::lock_guard lock(m_mutex);
    std::vector<RecordedRequest> matching;
    for (const RecordedRequest& request : m_log) {
        if (request.method == method && request.path() == path) {
            matching.push_back(request);
        }
    }
    return matching;
}

size_t FakeService::count(const std::string& method, const std::string& path) const {
    return requests(method, path).size();
}

void FakeService::clearLog() {
    std::lock_guard lock(m_mutex);
    m_log.clear();
}

std::string FakeService::registerKey(const std::string& publicKeyLine) {
    std::lock_guard lock(m_mutex);
    return registerKeyLocked(publicKeyLine);
}

// The fingerprint is not checked here. A token for a key that is not registered is refused by
// route until that key is registered.
std::string FakeService::issueToken(const std::string& fingerprint) {
    std::lock_guard lock(m_mutex);
    return issueTokenLocked(fingerprint);
}

// The accounts stay, so a client can get a new token through challenge and verify without
// registering again. The count of issued tokens is not reset.
void FakeService::revokeTokens() {
    std::lock_guard lock(m_mutex);
    m_tokens.clear();
}

size_t FakeService::registeredKeyCount() const {
    std::lock_guard lock(m_mutex);
    return m_accounts.size();
}

// Counts tokens ever issued, including those since revoked, so a test can tell how often a client
// logged in.
size_t FakeService::issuedTokenCount() const {
    std::lock_guard lock(m_mutex);
    return m_issued;
}

// Replaces the whole list. Pass a JSON array of objects, since uploads append to it and lookups
// read fields of its elements.
void FakeService::setSessions(nlohmann::json list) {
    std::lock_guard lock(m_mutex);
    m_items["sessions"] = std::move(list);
}

void FakeService::setPlans(nlohmann::json list) {
    std::lock_guard lock(m_mutex);
    m_items["plans"] = std::move(list);
}

void FakeService::setSkills(nlohmann::json list) {
    std::lock_guard lock(m_mutex);
    m_items["skills"] = std::move(list);
}

void FakeService::setProjects(nlohmann::json list) {
    std::lock_guard lock(m_mutex);
    m_items["projects"] = std::move(list);
}

nlohmann::json FakeService::sessions() const {
    std::lock_guard lock(m_mutex);
    return m_items.at("sessions");
}

nlohmann::json FakeService::plans() const {
    std::lock_guard lock(m_mutex);
    return m_items.at("plans");
}

nlohmann::json FakeService::skills() const {
    std::lock_guard lock(m_mutex);
    return m_items.at("skills");
}

nlohmann::json FakeService::projects() const {
    std::lock_guard lock(m_mutex);
    return m_items.at("projects");
}

void FakeService::setUsage(nlohmann::json usage) {
    std::lock_guard lock(m_mutex);
    m_usage = std::move(usage);
}

void FakeService::setWebLoginCode(std::string code) {
    std::lock_guard lock(m_mutex);
    m_webLoginCode = std::move(code);
}

// With nullopt there is no export and the GET route answers 404. Passing a changed record is how a
// test moves an export on from "pending", as no route does that.
void FakeService::setExport(std::optional<nlohmann::json> record) {
    std::lock_guard lock(m_mutex);
    m_export = std::move(record);
}

std::optional<nlohmann::json> FakeService::exportRecord() const {
    std::lock_guard lock(m_mutex);
    return m_export;
}

std::vector<ReceivedSessionUpload> FakeService::sessionUploads() const {
    std::lock_guard lock(m_mutex);
    return m_sessionUploads;
}

void FakeService::setVersionManifest(std::optional<nlohmann::json> manifest) {
    std::lock_guard lock(m_mutex);
    m_versionManifest = std::move(manifest);
}

// Gives the same fields as the "me" route, but without a token; nullopt means the key is not
// registered. The username and profile URL are absent until a name is set.
std::optional<nlohmann::json> FakeService::account(const std::string& fingerprint) const {
    std::lock_guard lock(m_mutex);
    const auto found = m_accounts.find(fingerprint);
    if (found == m_accounts.end()) {
        return std::nullopt;
    }
    json record = {{"fingerprint", fingerprint}};
    if (found->second.username) {
        record["username"] = *found->second.username;
        record["profile_url"] = baseURL() + "/u/" + *found->second.username;
    }
    return record;
}

// Needs m_mutex held. Returns the fingerprint, or an empty string when the line is not an Ed25519
// key.
std::string FakeService::registerKeyLocked(const std::string& publicKeyLine) {
    // "ssh-ed25519 <base64 blob>" with an optional comment after it.
    if (publicKeyLine.rfind("ssh-ed25519 ", 0) != 0) {
        return {};
    }
    // Skips the 12 characters of "ssh-ed25519 " and cuts at the next space, which drops a comment;
    // without one, find gives npos and the rest is kept.
    std::string encoded = publicKeyLine.substr(12);
    encoded = encoded.substr(0, encoded.find(' '));
    const std::optional<std::string> blob = unbase64(encoded);
    // The decoded blob must be this 19-byte head (4 + 11 + 4) and 32 key bytes. Checking the size
    // as well keeps publicKey at exactly the length that signature verification reads.
    const std::string expectedHead = u32(11) + "ssh-ed25519" + u32(32);
    if (!blob || blob->size() != expectedHead.size() + 32 || blob->compare(0, expectedHead.size(), expectedHead) != 0) {
        return {};
    }
    const std::string publicKey = blob->substr(expectedHead.size());
    const std::string fingerprint = fingerprintOf(publicKey);
    // Registering a known key again leaves its account alone, so a username already set survives.
    m_accounts.try_emplace(fingerprint, Account{publicKey, std::nullopt});
    return fingerprint;
}

// Needs m_mutex held. The counter makes tokens distinct and shows their order: the first starts
// with "tok-1-" and ends in 24 hex digits. Earlier tokens of the same key stay valid.
std::string FakeService::issueTokenLocked(const std::string& fingerprint) {
    const std::string token = "tok-" + std::to_string(++m_issued) + "-" + randomHex(12);
    m_tokens[token] = fingerprint;
    return token;
}

// Needs m_mutex held, as it changes the scripts. The first match wins, even if a later one is more
// specific.
std::optional<FakeReply> FakeService::takeScript(const std::string& method, const std::string& path) {
    for (auto it = m_scripts.begin(); it != m_scripts.end(); ++it) {
        if ((it->method.empty() || it->method == method) && (it->path.empty() || it->path == path)) {
            // Copied before the erase, which destroys the script and invalidates the iterator; the
            // return right after keeps the loop from using it. With remaining at 2, the first
            // match leaves 1 and the second erases the script. A count that starts at 0 or below
            // is not decremented.
            FakeReply reply = it->reply;
            if (it->remaining > 0 && --it->remaining == 0) {
                m_scripts.erase(it);
            }
            return reply;
        }
    }
    return std::nullopt;
}

bool FakeService::stopped() const {
    std::lock_guard lock(m_mutex);
    return m_stopped;
}

// Sleeps for the delay but ends early when the service stops. It locks m_mutex itself, so a caller
// must not hold it; the wait releases it, and other requests go on meanwhile.
void FakeService::waitFor(std::chrono::milliseconds delay) {
    std::unique_lock lock(m_mutex);
    m_stopping.wait_for(lock, delay, [this] { return m_stopped; });
}

void FakeService::handle(const httplib::Request& request, httplib::Response& response) {
    RecordedRequest recorded{request.method, request.target, request.headers, request.body};
    std::optional<FakeReply> scripted;
    {
        // Logging and taking the script share one lock, so with parallel requests the scripts are
        // used up in the order of the log. The request is logged before its delay, which lets a
        // test see it while the reply is still pending.
        std::lock_guard lock(m_mutex);
        m_log.push_back(recorded);
        scripted = takeScript(recorded.method, recorded.path());
    }
    if (scripted && scripted->delay.count() > 0) {
        waitFor(scripted->delay);
    }
    FakeReply reply;
    // A scripted reply stands in for routing altogether: the state does not change and an upload
    // is not recorded. A passThrough script has just added its delay.
    if (scripted && !scripted->passThrough) {
        reply = *scripted;
    } else {
        // route expects the lock to be held and therefore calls the Locked helpers; calling a
        // public method that locks, such as issueToken, from there would deadlock.
        std::lock_guard lock(m_mutex);
        reply = route(recorded.method, segmentsOf(recorded.path()), recorded);
    }
    sendReply(reply, response);
}

void FakeService::sendReply(const FakeReply& reply, httplib::Response& response) {
    response.status = reply.status;
    for (const auto& [name, value] : reply.headers) {
        response.set_header(name, value);
    }
    if (reply.chunks) {
        // Written while the reply is under way, so the client sees each piece as it comes.
        response.set_chunked_content_provider(
            reply.contentType,
            [this, chunks = *reply.chunks, cut = reply.cut, endless = reply.endless](size_t, httplib::DataSink& sink) {
                // The provider runs after sendReply has returned, which is why the chunks and
                // flags are captured by value.
                const auto send = [&](const FakeChunk& chunk) {
                    if (chunk.delay.count() > 0) {
                        waitFor(chunk.delay);
                    }
                    // A chunk with empty text is a mere pause. A failed write means that the
                    // client is gone, and returning false ends the stream.
                    return chunk.text.empty() || sink.write(chunk.text.data(), chunk.text.size());
                };
                for (const FakeChunk& chunk : chunks) {
                    if (!send(chunk)) {
                        return false;
                    }
                }
                // An endless reply repeats its last chunk, with that chunk's delay, until the
                // client leaves or the service stops. The test for stopped is needed because
                // waitFor returns at once by then and the loop would spin. An empty list has no
                // last chunk to repeat.
                while (endless && !chunks.empty() && !stopped()) {
                    if (!send(chunks.back())) {
                        return false;
                    }
                }
                if (cut) {
                    return false; // the connection closes without the end of the reply
                }
                sink.done();
                return true;
            });
        return;
    }
    // A 204 carries no body; one sent anyway would be read as the start of the next reply.
    if (reply.status != 204 && (!reply.body.empty() || !reply.contentType.empty())) {
        response.set_content(reply.body, reply.contentType);
    }
}

// Runs with m_mutex held. Checks come in a fixed order: path prefix, JSON body, routes without a
// token, token, then the rest. A malformed body therefore gets 400 even when the token is missing
// too.
FakeReply FakeService::route(const std::string& method, const std::vector<std::string>& segments,
                             const RecordedRequest& request) {
    if (segments.size() < 3 || segments[0] != "api" || segments[1] != "v1") {
        return notFound();
    }
    // Holds at least one element after the size check above, so rest[0] can be read freely below.
    // "/api/v1/plans/p1" leaves "plans" and "p1".
    const std::vector<std::string> rest(segments.begin() + 2, segments.end());
    // A session upload is JSON lines, not one JSON body.
    const bool sessionUpload = method == "POST" && rest.size() == 1 && rest[0] == "sessions";
    json body;
    if (!request.body.empty() && !sessionUpload) {
        // With exceptions turned off, a parse failure gives a discarded value. An absent body
        // leaves `body` null, and the routes that need fields refuse it themselves.
        body = json::parse(request.body, nullptr, false);
        if (body.is_discarded()) {
            return badRequest("invalid JSON body");
        }
    }

    if (rest.size() == 1 && rest[0] == "version" && method == "GET") {
        return m_versionManifest ? ok(*m_versionManifest) : notFound();
    }

    // The login routes need no token.
    if (rest.size() == 2 && rest[0] == "account" && method == "POST") {
        if (rest[1] == "register") {
            if (!isText(body, "public_key")) {
                return badRequest("public_key required");
            }
            const std::string fingerprint = registerKeyLocked(body["public_key"].get<std::string>());
            if (fingerprint.empty()) {
                return badRequest("invalid public key");
            }
            return ok({{"fingerprint", fingerprint}});
        }
        if (rest[1] == "challenge") {
            if (!isText(body, "fingerprint")) {
                return badRequest("fingerprint required");
            }
            const std::string fingerprint = body["fingerprint"].get<std::string>();
            if (!m_accounts.count(fingerprint)) {
                return FakeReply::error(404, "unknown key");
            }
            // A new challenge replaces an outstanding one, so overlapping logins of one key fail.
            const std::string nonce = randomHex(16);
            // The stored nonce is 32 hex characters, and the client receives the base64 of that
            // text. It must decode the challenge and sign the hex characters, not the base64 and
            // not the 16 raw bytes.
            m_nonces[fingerprint] = nonce;
            return ok({{"challenge", base64(nonce)}, {"expires_at", "2099-01-01T00:00:00Z"}});
        }
        if (rest[1] == "verify") {
            if (!isText(body, "fingerprint") || !isText(body, "signature")) {
                return badRequest("fingerprint and signature required");
            }
            const std::string fingerprint = body["fingerprint"].get<std::string>();
            const auto account = m_accounts.find(fingerprint);
            const auto nonce = m_nonces.find(fingerprint);
            if (account == m_accounts.end() || nonce == m_nonces.end()) {
                return FakeReply::unauthorized("no challenge outstanding");
            }
            // Built before the erase, which invalidates the iterator. Erasing ahead of the check
            // makes a challenge good for one attempt, so a wrong signature also uses it up.
            const std::string message = authMessagePrefix + nonce->second + ":" + fingerprint;
            m_nonces.erase(nonce);
            const std::optional<std::string> signature = unbase64(body["signature"].get<std::string>());
            // The size is checked first because the verify call reads crypto_sign_BYTES bytes from
            // the pointer whatever the string's length.
            if (!signature || signature->size() != crypto_sign_BYTES ||
                crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature->data()),
                                            reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                                            reinterpret_cast<const unsigned char*>(account->second.publicKey.data())) !=
                    0) {
                return FakeReply::unauthorized("invalid signature");
            }
            return ok({{"token", issueTokenLocked(fingerprint)}, {"expires_at", "2099-01-01T00:00:00Z"}});
        }
    }

    const std::optional<std::string> authorization = request.header("Authorization");
    if (!authorization || authorization->rfind("Bearer ", 0) != 0) {
        return FakeReply::unauthorized("missing token");
    }
    const auto token = m_tokens.find(authorization->substr(7));
    // A token counts while its account exists; one whose key is not registered is refused like an
    // unknown one.
    if (token == m_tokens.end() || !m_accounts.count(token->second)) {
        return FakeReply::unauthorized("invalid token");
    }
    // A copy, not a reference: deleting the account erases this token's entry while the
    // fingerprint is still being compared.
    const std::string fingerprint = token->second;
    Account& account = m_accounts.at(fingerprint);

    if (rest[0] == "account" && rest.size() == 2) {
        const std::string& what = rest[1];
        if (what == "me" && method == "GET") {
            json record = {{"fingerprint", fingerprint}};
            if (account.username) {
                record["username"] = *account.username;
                record["profile_url"] = baseURL() + "/u/" + *account.username;
            }
            return ok(record);
        }
        if (what == "me" && method == "DELETE") {
            if (!isText(body, "confirm") || body["confirm"] != destroyConfirmation) {
                return badRequest("confirmation required");
            }
            // Ends the life of the `account` reference, so it must not be used after this. The
            // item lists, usage and export remain, since they belong to the service and not to one
            // account.
            m_accounts.erase(fingerprint);
            for (auto it = m_tokens.begin(); it != m_tokens.end();) {
                it = it->second == fingerprint ? m_tokens.erase(it) : std::next(it);
            }
            return ok({{"status", "deleted"}});
        }
        if (what == "usage" && method == "GET") {
            return ok(m_usage);
        }
        if (what == "username" && method == "POST") {
            if (!isText(body, "username") || body["username"].get<std::string>().empty()) {
                return badRequest("username required");
            }
            const std::string name = body["username"].get<std::string>();
            for (const auto& [other, record] : m_accounts) {
                // A name held by another key gives 409, while setting one's own name again
                // succeeds. An account without a username equals no name.
                if (other != fingerprint && record.username == name) {
                    return FakeReply::error(409, "username taken");
                }
            }
            account.username = name;
            return ok({{"username", name}, {"profile_url", baseURL() + "/u/" + name}});
        }
        if (what == "username" && method == "DELETE") {
            account.username.reset();
            return noContent();
        }
        if (what == "export" && method == "POST") {
            if (!isText(body, "format")) {
                return badRequest("format required");
            }
            // A new request replaces an export that is already there, under a new token.
            m_export = json{{"token", "exp-" + randomHex(8)},
                            {"status", "pending"},
                            {"format", body["format"]},
                            {"requested_at", "2025-01-01 10:00:00"},
                            {"expires_at", "2025-01-08 10:00:00"}};
            return ok(*m_export);
        }
        if (what == "export" && method == "GET") {
            return m_export ? ok(*m_export) : FakeReply::error(404, "no export");
        }
        if (what == "export" && method == "DELETE") {
            m_export.reset();
            return noContent();
        }
        if (what == "web-login" && method == "POST") {
            return ok({{"code", m_webLoginCode}});
        }
        return notFound();
    }
    if (sessionUpload) {
        return routeSessionUpload(request.body);
    }
    // Comes before routeItems, which would answer a POST to the collection with 405.
    if (method == "POST" && rest.size() == 1 && (rest[0] == "plans" || rest[0] == "skills")) {
        return routeItemPush(rest[0], body);
    }
    if (rest[0] == "sessions" || rest[0] == "plans" || rest[0] == "skills") {
        return routeItems(method, rest[0], rest, body);
    }
    if (rest[0] == "projects") {
        return routeProjects(method, rest, body);
    }
    return notFound();
}

// Here segments start at the kind: one element lists the items, two address a single item by its
// nanoid. The kind must be a key of m_items.
FakeReply FakeService::routeItems(const std::string& method, const std::string& kind,
                                  const std::vector<std::string>& segments, const nlohmann::json& body) {
    json& list = m_items[kind];
    if (segments.size() == 1) {
        return method == "GET" ? ok({{kind, list}}) : FakeReply::error(405, "method not allowed");
    }
    if (segments.size() != 2) {
        return notFound();
    }
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (!it->is_object() || it->value("nanoid", "") != segments[1]) {
            continue;
        }
        if (method == "DELETE") {
            // Returns straight after the erase, which invalidates the loop's iterators.
            list.erase(it);
            return noContent();
        }
        if (method == "PATCH") {
            if (!body.is_object()) {
                return badRequest("object body required");
            }
            // Copies each field of the body, known or not, so a test can read back exactly what
            // the client sent. A null value is stored as null and does not remove the key.
            for (const auto& [key, value] : body.items()) {
                (*it)[key] = value;
            }
            return ok({{"status", "updated"}});
        }
        return FakeReply::error(405, "method not allowed");
    }
    return notFound();
}

// The first line is the metadata and the others are transcript lines, with empty ones skipped. The
// upload is recorded and the session changed after every line has parsed, so a refused upload
// leaves no trace but the request log.
FakeReply FakeService::routeSessionUpload(const std::string& body) {
    ReceivedSessionUpload upload;
    size_t start = 0;
    bool first = true;
    while (start < body.size()) {
        size_t end = body.find('\n', start);
        // The last line may lack its newline: "A\nB" and "A\nB\n" both give "A" and "B", because
        // start then reaches or passes the end of the body.
        if (end == std::string::npos) {
            end = body.size();
        }
        const std::string line = body.substr(start, end - start);
        start = end + 1;
        if (first) {
            upload.metadata = json::parse(line, nullptr, false);
            first = false;
        } else if (!line.empty()) {
            upload.lines.push_back(line);
        }
    }
    const json& metadata = upload.metadata;
    if (!metadata.is_object() || !isText(metadata, "session_id") || !isText(metadata, "provider")) {
        return badRequest("the first line must be the metadata record");
    }
    for (const std::string& line : upload.lines) {
        if (json::parse(line, nullptr, false).is_discarded()) {
            return badRequest("every line must be JSON");
        }
    }
    m_sessionUploads.push_back(upload);

    // A session already held (the same provider and id) gets a new version.
    json& sessions = m_items["sessions"];
    // Points into the list, so for a new session it is set after push_back, which may move the
    // elements.
    json* record = nullptr;
    for (json& existing : sessions) {
        if (existing.is_object() && existing.value("session_id", "") == metadata["session_id"] &&
            existing.value("provider", "") == metadata["provider"]) {
            record = &existing;
        }
    }
    const bool created = record == nullptr;
    if (created) {
        // The counter is shared with pushed plans and skills, so numbers are not reused between
        // kinds: a session "s1" may be followed by a plan "p2". The metadata copied in below then
        // replaces the default session id and provider.
        sessions.push_back(sessionRecord("s" + std::to_string(++m_pushed)));
        record = &sessions.back();
    } else {
        (*record)["versions"] = record->value("versions", 1) + 1;
        (*record)["updated_at"] = "2025-01-02 00:00:00";
    }
    for (const auto& [key, value] : metadata.items()) {
        (*record)[key] = value;
    }
    // Built after the metadata is merged in, so it reports the record as stored; a second upload
    // of one session gives version 2.
    json done = {{"step", "done"},
                 {"nanoid", (*record)["nanoid"]},
                 {"url", (*record)["url"]},
                 {"version", (*record)["versions"]},
                 {"changed", true}};
    if (metadata.contains("project_label")) {
        done["project_label"] = metadata["project_label"];
    }
    return FakeReply::events({{{"step", "received"}, {"detail", std::to_string(upload.lines.size()) + " lines"}},
                              {{"step", "processing"}},
                              done});
}

// An item is identified by its name: pushing a known name raises "versions", and a new name starts
// at 1 with a fresh nanoid. The whole body goes into the record, so content and files can be read
// back through plans() or skills().
FakeReply FakeService::routeItemPush(const std::string& kind, const nlohmann::json& body) {
    if (!isText(body, "name") || !isText(body, "content")) {
        return badRequest("name and content required");
    }
    // The isText checks above have shown that the body is an object, so contains and indexing work
    // here.
    if (kind == "skills" && (!body.contains("files") || !body["files"].is_array())) {
        return badRequest("files required");
    }
    json& list = m_items[kind];
    json* record = nullptr;
    for (json& existing : list) {
        if (existing.is_object() && existing.value("name", "") == body["name"]) {
            record = &existing;
        }
    }
    if (!record) {
        const std::string nanoid = (kind == "plans" ? "p" : "k") + std::to_string(++m_pushed);
        const std::string name = body["name"].get<std::string>();
        list.push_back(kind == "plans" ? planRecord(nanoid, name) : skillRecord(nanoid, name));
        record = &list.back();
    } else {
        (*record)["versions"] = record->value("versions", 1) + 1;
    }
    for (const auto& [key, value] : body.items()) {
        (*record)[key] = value;
    }
    return FakeReply::events({{{"step", "received"}},
                              {{"step", "done"},
                               {"nanoid", (*record)["nanoid"]},
                               {"url", (*record)["url"]},
                               {"version", (*record)["versions"]},
                               {"changed", true}}});
}

// Projects come from setProjects; no route creates one, and a POST to the collection gets 405. The
// path holds "projects", then the nanoid, then possibly "privacy".
FakeReply FakeService::routeProjects(const std::string& method, const std::vector<std::string>& segments,
                                     const nlohmann::json& body) {
    json& projects = m_items["projects"];
    if (segments.size() == 1) {
        return method == "GET" ? ok({{"projects", projects}}) : FakeReply::error(405, "method not allowed");
    }
    auto project = projects.end();
    for (auto it = projects.begin(); it != projects.end(); ++it) {
        if (it->is_object() && it->value("nanoid", "") == segments[1]) {
            project = it;
        }
    }
    // Must come before the iterator is used below, since end() cannot be dereferenced.
    if (project == projects.end() || segments.size() > 3) {
        return notFound();
    }
    if (segments.size() == 3) {
        if (segments[2] != "privacy" || method != "POST") {
            return notFound();
        }
        if (!isText(body, "privacy") || !body.contains("recursive") || !body["recursive"].is_boolean()) {
            return badRequest("privacy and recursive required");
        }
        (*project)["privacy"] = body["privacy"];
        // The counts cover items that match the label, including those that already had the new
        // privacy. With project "web" and sessions labelled "web", "web" and "api",
        // sessions_updated is 2. Without recursive, both stay 0 and just the project changes.
        int sessions = 0;
        int plans = 0;
        if (body["recursive"].get<bool>()) {
            const json label = project->value("label", json());
            for (json& item : m_items["sessions"]) {
                if (item.value("project_label", json()) == label) {
                    item["privacy"] = body["privacy"];
                    ++sessions;
                }
            }
            for (json& item : m_items["plans"]) {
                if (item.value("project_label", json()) == label) {
                    item["privacy"] = body["privacy"];
                    ++plans;
                }
            }
        }
        return ok({{"status", "ok"}, {"sessions_updated", sessions}, {"plans_updated", plans}});
    }
    if (method == "DELETE") {
        // Removes the project record alone; sessions and plans that carry its label stay.
        projects.erase(project);
        return noContent();
    }
    if (method == "PATCH") {
        if (!body.is_object()) {
            return badRequest("object body required");
        }
        for (const auto& [key, value] : body.items()) {
            (*project)[key] = value;
        }
        return ok({{"status", "updated"}});
    }
    return FakeReply::error(405, "method not allowed");
}

} // namespace pellix::test
