// Drives `nimbalo mcp` through the official MCP TypeScript SDK (stdio client transport), the way an
// AI agent's client does, plus one raw header-framed exchange and the disabled switch.
//
// Environment:
//   NIMBALO_EXE        the executable under test (required)
//   NIMBALO_LAUNCH     "wine" to start it through wine (drive C is then Wine's own)
//   NIMBALO_TEST_IMAGE NTFS image with the fixture tree, served as drive C to the in-process path
//   NIMBALO_TEST_MOUNT the same image mounted read-only, where C:\ paths are looked up (Linux)
//   NIMBALO_TEST_JOURNAL_IMAGE  optional: a Windows-made volume with a change journal, as drive J
// The fake search service listens on 127.0.0.1:8123; run this inside a private network namespace
// (unshare -n) so it cannot collide with a real service on the machine.
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { spawn } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import assert from "node:assert/strict";

const exe = process.env.NIMBALO_EXE;
if (!exe) throw new Error("NIMBALO_EXE is not set");
const underWine = process.env.NIMBALO_LAUNCH === "wine";
const image = process.env.NIMBALO_TEST_IMAGE || "";
const mount = process.env.NIMBALO_TEST_MOUNT || "";
const dataHome = fs.mkdtempSync(path.join(os.tmpdir(), "nimbalo-mcp-sdk-"));
// On Windows the data folder is the user's known Local AppData folder, not LOCALAPPDATA: under Wine
// that is the prefix's own, so start it clean of an earlier run's files.
const winePrefix = process.env.WINEPREFIX || path.join(os.homedir(), ".wine");
const dataFolder = underWine
  ? path.join(winePrefix, "drive_c", "users", os.userInfo().username, "AppData", "Local", "Nimbalo")
  : path.join(dataHome, "Nimbalo");
if (underWine) for (const f of ["mcp.log", "mcp-status.json", "settings.json"]) fs.rmSync(path.join(dataFolder, f), { force: true });
// Under Wine the journal volume is drive J: through the prefix's raw device link "j::" (the whole
// disk: the volume is found through its partition table).
const journalImage = (process.env.NIMBALO_TEST_JOURNAL_IMAGE || "").replace(/@\d+$/, "");
if (underWine && journalImage) {
  const links = path.join(winePrefix, "dosdevices");
  fs.mkdirSync(path.join(dataHome, "j-mount"));
  for (const [link, target] of [["j:", path.join(dataHome, "j-mount")], ["j::", journalImage]]) {
    fs.rmSync(path.join(links, link), { force: true });
    fs.symlinkSync(target, path.join(links, link));
  }
}

function childEnv(extra = {}) {
  const env = { ...process.env, LOCALAPPDATA: dataHome, ...extra };
  if (image) env.NIMBALO_VOLUME_C = image;
  if (mount) env.NIMBALO_MOUNT_C = mount;
  if (process.env.NIMBALO_TEST_JOURNAL_IMAGE) env.NIMBALO_VOLUME_J = process.env.NIMBALO_TEST_JOURNAL_IMAGE;
  if (underWine) {
    env.WINEDEBUG = "-all";
    env.WINEDLLOVERRIDES = "mscoree,mshtml=";
  }
  return env;
}
const command = underWine ? { command: "wine", args: [exe, "mcp"] } : { command: exe, args: ["mcp"] };

let failures = 0;
async function check(name, fn) {
  try {
    await fn();
    console.log(`ok    ${name}`);
  } catch (e) {
    failures++;
    console.log(`FAIL  ${name}\n      ${String(e.stack || e).split("\n").slice(0, 6).join("\n      ")}`);
  }
}

// ---- fake search service ---------------------------------------------------------------------
const served = [];
function serviceReply(target) {
  if (target === "/reindex") return '{"status":"reindexing"}';
  if (target.startsWith("/search?")) {
    const q = new URLSearchParams(target.slice(8));
    const query = q.get("q");
    if (query === "bad(") return JSON.stringify({ by_path: false, count: 0, error: "unbalanced parenthesis", query, results: [] });
    const results = ["C:\\docs\\report.txt", "C:\\docs", "\\\\evil\\share\\report.txt", "C:\\missing\\report.txt"];
    return JSON.stringify({ by_path: q.get("path") === "true", count: results.length, error: null, query, results });
  }
  return "Nimbalo service";
}
function startService() {
  return new Promise((resolve, reject) => {
    const server = http.createServer((req, res) => {
      served.push(req.url);
      const body = serviceReply(req.url);
      res.writeHead(200, { "Content-Type": "application/json", "Content-Length": Buffer.byteLength(body), Connection: "close" });
      res.end(body);
    });
    server.on("error", reject);
    server.listen(8123, "127.0.0.1", () => resolve(server));
  });
}

async function connect() {
  const transport = new StdioClientTransport({ ...command, env: childEnv(), stderr: "pipe" });
  const client = new Client({ name: "nimbalo-sdk-test", version: "1.0.0" });
  await client.connect(transport);
  return client;
}
function toolJson(result) {
  assert.equal(result.content.length, 1);
  assert.equal(result.content[0].type, "text");
  return JSON.parse(result.content[0].text);
}

const expectedTools = [
  {
    name: "search",
    description:
      'Instant search over every indexed NTFS file/folder name, served from RAM. Words are AND-ed (space separated), "quoted phrases" match with spaces, *.log and setup? are globs, regex:^scan\\d+ is a regular expression, path:\\Users\\me matches the full path, ext:jpg,png filters by extension, size:>10mb / size:1kb..4kb filter by size, folder: and file: filter by type, and -draft excludes. Also a|b is OR (tighter than the space), <a b> groups and -<a b> excludes a group, dm:today / dm:last7days / dm:2026-01..2026-03 filter by modified date, parent:C:\\dir lists a folder, depth:<=2, wfn:name.txt (whole name), startwith:, endwith:, len:<=8, size:tiny..gigantic, pic: audio: video: doc: zip: exe: pick file types, and dupe: keeps duplicated names. Returns matching full paths, sizes and modified times; an unreadable query comes back as a tool error rather than an empty list.',
    inputSchema: {
      type: "object",
      properties: {
        drive: { description: "Drive letter, e.g. C. Defaults to the last indexed drive.", type: "string" },
        limit: { description: "Max results. Default 100.", type: "integer" },
        path: { description: "If true, match against the full path instead of just the name.", type: "boolean" },
        query: {
          description:
            "Search text. Plain word = substring of the name; words are AND-ed; *.ext globs, regex:..., path:..., ext:a,b, size:>10mb, folder:, file:, and -word to exclude.",
          type: "string",
        },
      },
      required: ["query"],
    },
  },
  {
    name: "get_file_info",
    description: "Look up one file or folder by exact full path.",
    inputSchema: { type: "object", properties: { path: { description: "Full path, e.g. C:\\Users\\me\\file.txt.", type: "string" } }, required: ["path"] },
  },
  { name: "list_drives", description: "List NTFS volumes available for indexing.", inputSchema: { type: "object", properties: {} } },
  {
    name: "reindex",
    description: "Rebuild the in-memory index from the NTFS MFT (takes a few seconds).",
    inputSchema: { type: "object", properties: { drive: { description: "Drive letter to index, e.g. C.", type: "string" } } },
  },
  {
    name: "recent_changes",
    description: "Read the latest file create/delete/rename events from the NTFS USN Change Journal.",
    inputSchema: {
      type: "object",
      properties: { count: { description: "Max events. Default 50.", type: "integer" }, drive: { description: "Drive letter, e.g. C.", type: "string" } },
    },
  },
];

// ---- the session with the service running ---------------------------------------------------------
let service = await startService();
const client = await connect();

await check("initialize: server info and capabilities", async () => {
  assert.deepEqual(client.getServerVersion(), { name: "nimbalo-mcp", version: "0.1.0" });
  assert.deepEqual(client.getServerCapabilities(), { tools: {} });
});

await check("tools/list: five tools, texts and schemas exact", async () => {
  const { tools } = await client.listTools();
  assert.deepEqual(tools, expectedTools);
});

await check("search through the service (source service, metadata per row)", async () => {
  const out = toolJson(await client.callTool({ name: "search", arguments: { query: "report é", limit: 10 } }));
  assert.equal(out.source, "service");
  assert.equal(served.at(-1), "/search?q=report%20%C3%A9&limit=10&path=false");
  const rows = Object.fromEntries(out.results.map((r) => [r.path, r]));
  assert.equal(out.count, 3, "the UNC path is dropped");
  assert.ok(!("\\\\evil\\share\\report.txt" in rows));
  assert.deepEqual(rows["C:\\missing\\report.txt"], { exists: false, is_dir: false, modified: "", name: "report.txt", path: "C:\\missing\\report.txt", size: 0 });
  if (!underWine) {
    assert.equal(rows["C:\\docs"].exists, true);
    assert.equal(rows["C:\\docs"].is_dir, true);
    assert.equal(rows["C:\\docs\\report.txt"].size, 17);
    assert.match(rows["C:\\docs\\report.txt"].modified, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$/);
  }
});

await check("search: the service's query error is a tool error", async () => {
  const r = await client.callTool({ name: "search", arguments: { query: "bad(" } });
  assert.equal(r.isError, true);
  assert.deepEqual(r.content, [{ type: "text", text: "error: query rejected: unbalanced parenthesis" }]);
});

await check("tool error with isError true: missing query", async () => {
  const r = await client.callTool({ name: "search", arguments: {} });
  assert.equal(r.isError, true);
  assert.deepEqual(r.content, [{ type: "text", text: "error: missing 'query'" }]);
});

await check("reindex with the service running (source service)", async () => {
  const out = toolJson(await client.callTool({ name: "reindex", arguments: {} }));
  assert.deepEqual(out, { source: "service", status: "the Nimbalo service is rebuilding its index for C:" });
});

if (underWine) {
  // Without the test-only opt-out, the fake on port 8123 is what it is: a listener that the
  // Windows service manager does not own. nimbalo.exe must not use it: no request reaches the fake,
  // the search is answered in-process, and the activity log says why.
  await check("an impostor on the service port is not trusted (search answered in-process)", async () => {
    const env = childEnv();
    delete env.NIMBALO_TEST_ONLY_TRUST_ANY_LISTENER;
    const transport = new StdioClientTransport({ ...command, env, stderr: "pipe" });
    const wary = new Client({ name: "nimbalo-sdk-test", version: "1.0.0" });
    await wary.connect(transport);
    try {
      const before = served.length;
      // Drive C: the only drive the service serves, so the only one for which the port is asked.
      const args = { query: "report" };
      // The server's probe of the port gives up after 150 ms; on a loaded machine a probe can time
      // out before the listener is judged at all (in-process too, but proving nothing): up to
      // three searches, until the log shows the verdict.
      let log = "";
      for (let attempt = 0; attempt < 3; attempt++) {
        const r = await wary.callTool({ name: "search", arguments: args });
        assert.equal(served.length, before, "a request reached the impostor");
        assert.ok(r.isError || toolJson(r).source === "process", JSON.stringify(r)); // Wine's C: is no NTFS volume
        log = fs.readFileSync(path.join(dataFolder, "mcp.log"), "utf8");
        if (/service {2}not used: /.test(log)) break;
      }
      assert.match(log, /service {2}not used: service port 8123 is held by /);
    } finally {
      await wary.close();
    }
  });
}

await check("get_file_info for a folder", async () => {
  const folder = underWine ? "C:\\windows" : "C:\\docs";
  const out = toolJson(await client.callTool({ name: "get_file_info", arguments: { path: folder } }));
  assert.equal(out.exists, true);
  assert.equal(out.is_dir, true);
  assert.equal(out.path, folder);
});

await check("get_file_info for a UNC path is not probed", async () => {
  const out = toolJson(await client.callTool({ name: "get_file_info", arguments: { path: "\\\\evil\\share\\x" } }));
  assert.deepEqual(out, { found: false, path: "\\\\evil\\share\\x" });
});

if (!underWine) {
  await check("get_file_info, service running: a path the file system lacks is looked up in the index", async () => {
    // The mount is case-sensitive, the index is not: the metadata read fails and the lookup finds it.
    const out = toolJson(await client.callTool({ name: "get_file_info", arguments: { path: "C:\\DOCS\\Report.TXT" } }));
    assert.equal(out.path, "C:\\docs\\report.txt", JSON.stringify(out));
    assert.equal(out.size, 17);
    assert.ok(!("exists" in out));
  });
}

await new Promise((resolve) => service.close(resolve));
service = null;

await check("get_file_info for a missing path (service stopped)", async () => {
  const out = toolJson(await client.callTool({ name: "get_file_info", arguments: { path: "C:\\docs\\nothing-here.txt" } }));
  assert.deepEqual(out, { found: false, path: "C:\\docs\\nothing-here.txt" });
});

if (!underWine) {
  await check("search with the service stopped (source process)", async () => {
    const out = toolJson(await client.callTool({ name: "search", arguments: { query: "report" } }));
    assert.equal(out.source, "process");
    const row = out.results.find((r) => r.path === "C:\\docs\\report.txt");
    assert.ok(row, JSON.stringify(out));
    assert.equal(row.size, 17);
    assert.equal(row.is_dir, false);
    assert.equal(row.name, "report.txt");
    assert.ok(!("exists" in row));
  });

  await check("list_drives sees the test volume", async () => {
    const want = process.env.NIMBALO_TEST_JOURNAL_IMAGE ? ["C", "J"] : ["C"];
    assert.deepEqual(toolJson(await client.callTool({ name: "list_drives", arguments: {} })), { drives: want });
  });

  await check("reindex with the service stopped (source process)", async () => {
    const out = toolJson(await client.callTool({ name: "reindex", arguments: { drive: "c" } }));
    assert.equal(out.source, "process");
    assert.match(out.status, /^indexed C: \d+ entries \(\d+ dirs, \d+ files\) in \d+\.\d\ds$/);
  });
}

await check("recent_changes on a volume without a journal is a tool error", async () => {
  const r = await client.callTool({ name: "recent_changes", arguments: { count: 5 } });
  assert.equal(r.isError, true, JSON.stringify(r));
  assert.match(r.content[0].text, /^error: /);
});

if (process.env.NIMBALO_TEST_JOURNAL_IMAGE) {
  await check("recent_changes reads a journal (drive j)", async () => {
    const out = toolJson(await client.callTool({ name: "recent_changes", arguments: { drive: "j", count: 3 } }));
    assert.equal(out.count, 3);
    assert.equal(out.events.length, 3);
    for (const e of out.events) {
      assert.deepEqual(Object.keys(e), ["is_dir", "name", "reason", "timestamp"]);
      assert.match(e.reason, /^([a-z()-]+(\+[a-z()-]+)*|0x[0-9a-f]{8})$/);
      assert.match(e.timestamp, /^(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)?$/);
    }
    assert.deepEqual(toolJson(await client.callTool({ name: "recent_changes", arguments: { drive: "j", count: 0 } })), { count: 0, events: [] });
  });
} else {
  console.log("skip  recent_changes on a journal (no NIMBALO_TEST_JOURNAL_IMAGE)");
}

if (underWine && journalImage) {
  // C: is Wine's own folder there (and the tools' default drive is the last one indexed, so this
  // comes after the checks that rely on C:); the in-process index is tried on the Windows-made volume J:.
  await check("search on drive j with the service stopped (source process)", async () => {
    const out = toolJson(await client.callTool({ name: "search", arguments: { query: "test_dir", drive: "j" } }));
    assert.equal(out.source, "process", JSON.stringify(out));
    assert.deepEqual(out.results.map((r) => [r.path, r.is_dir]), [["J:\\test_dir", true], ["J:\\test_dir_2", true]]);
  });

  await check("list_drives sees drive J", async () => {
    assert.ok(toolJson(await client.callTool({ name: "list_drives", arguments: {} })).drives.includes("J"));
  });

  await check("reindex drive j with the service stopped (source process)", async () => {
    const out = toolJson(await client.callTool({ name: "reindex", arguments: { drive: "j" } }));
    assert.equal(out.source, "process");
    assert.match(out.status, /^indexed J: \d+ entries \(\d+ dirs, \d+ files\) in \d+\.\d\ds$/);
  });
}

await check("an unknown tool is a tool error", async () => {
  const r = await client.callTool({ name: "frobnicate", arguments: {} });
  assert.equal(r.isError, true);
  assert.equal(r.content[0].text, "error: unknown tool: frobnicate");
});

await check("ping", async () => {
  assert.deepEqual(await client.ping(), {});
});

await client.close();

await check("activity log and status file", async () => {
  const log = fs.readFileSync(path.join(dataFolder, "mcp.log"), "utf8");
  for (const line of ["  initialize  ok\n", "  tools/list  ok (5 tools)\n", "  tools/call search  error: missing 'query'\n", "  stdin closed\n"])
    assert.ok(log.includes(line), `log lacks ${JSON.stringify(line)}`);
  assert.match(log, /  tools\/call search  ok  \d+\.\d ms\n/);
  const status = JSON.parse(fs.readFileSync(path.join(dataFolder, "mcp-status.json"), "utf8"));
  assert.deepEqual(Object.keys(status), ["last_error", "last_method", "last_ms", "last_tool", "pid", "requests", "session_started"]);
  assert.equal(status.last_method, "ping");
});

// ---- header framing, byte for byte -----------------------------------------------------------------
function rawSession(input, env = {}) {
  return new Promise((resolve) => {
    const child = spawn(command.command, [...command.args], { env: childEnv(env), stdio: ["pipe", "pipe", "pipe"] });
    const out = [], err = [];
    child.stdout.on("data", (d) => out.push(d));
    child.stderr.on("data", (d) => err.push(d));
    child.on("close", (code) => resolve({ code, out: Buffer.concat(out).toString("utf8"), err: Buffer.concat(err).toString("utf8") }));
    if (input !== null) child.stdin.end(input);
    else child.stdin.on("error", () => {});  // stays open: the server must not wait for it
  });
}
const frame = (body) => `Content-Length: ${Buffer.byteLength(body)}\r\n\r\n${body}`;

await check("header framing: exact reply bytes", async () => {
  const r = await rawSession(frame('{"jsonrpc":"2.0","id":"é","method":"ping"}') + frame('{"jsonrpc":"2.0","id":2,"method":"initialize","params":{}}'));
  assert.equal(
    r.out,
    frame('{"id":"é","jsonrpc":"2.0","result":{}}') +
      frame('{"id":2,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"protocolVersion":"2024-11-05","serverInfo":{"name":"nimbalo-mcp","version":"0.1.0"}}}'),
  );
});

await check("malformed lines are answered and the session goes on; broken framing fails the process", async () => {
  const ping = (id) => `{"jsonrpc":"2.0","id":${id},"method":"ping"}\n`;
  const parseError = '{"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"}\n';
  const invalid = '{"error":{"code":-32600,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"}\n';
  const pong = (id) => `{"id":${id},"jsonrpc":"2.0","result":{}}\n`;
  const input = Buffer.concat([
    Buffer.from("{not json\n" + ping(1) + "[" + ping(2).trim() + "]\n" + ping(3)),
    Buffer.from([0x7b, 0xff, 0x7d, 0x0a]),
    Buffer.from("x".repeat(20 << 20) + "\n" + "[".repeat(100000) + "\n" + ping(4)),
  ]);
  const r = await rawSession(input);
  assert.equal(r.out, parseError + pong(1) + invalid + pong(3) + parseError + parseError + parseError + pong(4));
  assert.equal(r.code, 0);
  const broken = await rawSession(ping(5) + "Content-Length: 99999999999\r\n\r\n{}");
  assert.equal(broken.out, pong(5));
  assert.notEqual(broken.code, 0);
  assert.match(broken.err, /a Content-Length above 16777216 bytes/);
});

// ---- the switch off ---------------------------------------------------------------------------------
await check("disabled: refusal on stderr, nothing read, log line, no status file", async () => {
  const statusFile = path.join(dataFolder, "mcp-status.json");
  fs.rmSync(statusFile, { force: true });
  fs.writeFileSync(path.join(dataFolder, "settings.json"), '{\n  "mcp_enabled": false\n}\n');
  const started = Date.now();
  const r = await rawSession(null);
  assert.ok(Date.now() - started < 20000, "ended without input closing");
  assert.equal(r.err.replace(/\r\n/g, "\n").endsWith("nimbalo: the MCP server is disabled (Nimbalo tray icon -> Settings)\n"), true, r.err);
  assert.equal(r.out, "");
  assert.equal(r.code, 0);
  assert.ok(!fs.existsSync(statusFile));
  const log = fs.readFileSync(path.join(dataFolder, "mcp.log"), "utf8");
  assert.ok(log.endsWith("  start  refused: MCP is disabled in the launcher's settings\n"));
  fs.rmSync(path.join(dataFolder, "settings.json"));
});

fs.rmSync(dataHome, { recursive: true, force: true });
console.log(failures ? `${failures} check(s) failed` : "all checks passed");
process.exit(failures ? 1 : 0);
