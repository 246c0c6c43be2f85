// Drives dv-mcp with the protocol's official client, one command a line from standard input:
//   {"list": true}                           tools/list
//   {"call": NAME, "arguments": {...}}       tools/call
//   {"call": NAME, "arguments": {...}, "abortAfterMs": N}   the same, cancelled after N ms
// Each command is answered with one line: {"result": ...} or {"error": {"code", "message"}}.
// The first line written tells what the server said when the client connected.
//
// Usage: node client.mjs SERVER [WORDS...]   (the server program and its words, e.g. wine dv-mcp.exe)
import { createInterface } from "node:readline";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const transport = new StdioClientTransport({
  command: process.argv[2],
  args: process.argv.slice(3),
  env: process.env,
  stderr: "inherit",
});
const client = new Client({ name: "dv tests", version: "1.0.0" });
const print = (value) => process.stdout.write(JSON.stringify(value) + "\n");

try {
  await client.connect(transport);
} catch (e) {
  print({ error: { code: e.code ?? null, message: String(e.message ?? e) } });
  process.exit(1);
}
print({
  connected: {
    serverInfo: client.getServerVersion(),
    capabilities: client.getServerCapabilities(),
    instructions: client.getInstructions(),
  },
});

const lines = createInterface({ input: process.stdin });
for await (const line of lines) {
  if (line.trim() === "") continue;
  const command = JSON.parse(line);
  try {
    if (command.list) {
      print({ result: await client.listTools() });
    } else {
      const options = {};
      if (command.abortAfterMs !== undefined) {
        const abort = new AbortController();
        setTimeout(() => abort.abort("cancelled by the test"), command.abortAfterMs);
        options.signal = abort.signal;
      }
      const result = await client.callTool(
        { name: command.call, arguments: command.arguments ?? {} },
        undefined,
        options,
      );
      print({ result });
    }
  } catch (e) {
    print({ error: { code: e.code ?? null, message: String(e.message ?? e) } });
  }
}
await client.close();
