// Drives CorvelMCP --app-worker with the official MCP TypeScript SDK client over stdio: the
// handshake, the tool list and every tool, against an archive written here.
// Usage: node client.mjs <path of CorvelMCP>
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { ErrorCode, ListResourcesResultSchema, McpError } from '@modelcontextprotocol/sdk/types.js';

const helper = process.argv[2];
assert.ok(helper, 'usage: node client.mjs <CorvelMCP>');

const ids = {
  planning: '0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3',
  walk: '1B2C3D4E-5F6A-4B7C-8D9E-0F1A2B3C4D5E',
  hidden: '2C3D4E5F-6A7B-4C8D-9E0F-1A2B3C4D5E6F',
};

function recording(id, title, recordedAt, extra = {}) {
  return {
    id, title, recordedAt, duration: 1800, sourceFileName: `${title}.m4a`, deviceName: 'Recorder',
    stage: 'completed', hiddenAt: null, transcript: null, summary: null, ...extra,
  };
}

const archive = mkdtempSync(join(tmpdir(), 'corvel-sdk-'));
writeFileSync(join(archive, 'index.json'), JSON.stringify({
  schemaVersion: 1,
  recordings: [
    recording(ids.hidden, 'Hidden budget', '2025-03-27T12:00:00Z', {
      hiddenAt: '2025-03-27T13:00:00Z',
      transcript: { text: 'budget', engine: 'whisper', locale: 'en' },
    }),
    recording(ids.planning, 'Café planning / Q2', '2025-03-26T09:15:00Z', {
      transcript: { text: 'We went through the roadmap.', engine: 'whisper', locale: 'en' },
      summary: {
        overview: 'Planning for the second quarter.', keyPoints: ['Hiring'], decisions: [], openQuestions: [],
        actionItems: [{ task: 'Draft the budget memo', owner: 'Rene\u0301e' }],
      },
    }),
    recording(ids.walk, 'Morning walk', '2025-03-25T08:00:00Z', {
      stage: 'transcribed',
      transcript: { text: 'Thinking about the budget for the garden.', engine: 'whisper', locale: 'en' },
    }),
  ],
}, null, 2));

const transport = new StdioClientTransport({
  command: helper,
  args: ['--app-worker'],
  env: { ...process.env, CORVEL_LIBRARY: archive, LC_ALL: 'en_US.UTF-8' },
  stderr: 'pipe',
});
let stderr = '';
transport.stderr.on('data', (chunk) => { stderr += chunk; });

const client = new Client({ name: 'corvel-sdk-test', version: '1.0.0' });

function payloadOf(result) {
  assert.equal(result.isError, undefined, JSON.stringify(result));
  assert.equal(result.content.length, 1);
  assert.equal(result.content[0].type, 'text');
  return JSON.parse(result.content[0].text);
}

function errorTextOf(result) {
  assert.equal(result.isError, true, JSON.stringify(result));
  assert.equal(result.content.length, 1);
  return result.content[0].text;
}

try {
  await client.connect(transport);
  assert.deepEqual(client.getServerVersion(), { name: 'corvel', version: '0.1.0' });
  assert.deepEqual(client.getServerCapabilities(), { tools: { listChanged: false } });
  await client.ping();

  const { tools } = await client.listTools();
  assert.deepEqual(tools.map((t) => t.name), ['list_recordings', 'get_recording', 'search_transcripts', 'search_reports']);
  for (const tool of tools) {
    assert.equal(tool.inputSchema.type, 'object');
    assert.equal(tool.inputSchema.additionalProperties, false);
  }

  const list = payloadOf(await client.callTool({ name: 'list_recordings', arguments: {} }));
  assert.equal(list.count, 2);
  assert.deepEqual(list.recordings.map((r) => r.id), [ids.planning, ids.walk]);
  assert.deepEqual(list.recordings[0], {
    id: ids.planning, title: 'Café planning / Q2', recordedAt: '2025-03-26T09:15:00Z', durationSeconds: 1800,
    device: 'Recorder', sourceFileName: 'Café planning / Q2.m4a', stage: 'completed',
    hasTranscript: true, hasGeneratedNotes: true,
  });

  const one = payloadOf(await client.callTool({ name: 'get_recording', arguments: { id: ids.planning.toLowerCase() } }));
  assert.equal(one.id, ids.planning);
  assert.equal(one.transcript.text, 'We went through the roadmap.');
  assert.deepEqual(one.generatedNotes.actionItems, [{ task: 'Draft the budget memo', owner: 'Rene\u0301e', due: null }]);
  assert.equal(one.generatedNotes.warning,
    'AI-generated secondary information; verify against the transcript and audio.');
  assert.equal(errorTextOf(await client.callTool({ name: 'get_recording', arguments: { id: ids.hidden } })),
    'Recording not found.');

  const transcripts = payloadOf(await client.callTool({ name: 'search_transcripts', arguments: { query: '  BUDGET ' } }));
  assert.equal(transcripts.query, 'BUDGET');
  assert.equal(transcripts.count, 1);
  assert.equal(transcripts.matches[0].id, ids.walk);
  assert.ok(transcripts.matches[0].transcript);

  const reports = payloadOf(await client.callTool({ name: 'search_reports', arguments: { query: 'renée', limit: 5 } }));
  assert.equal(reports.count, 1);
  assert.equal(reports.matches[0].id, ids.planning);
  assert.equal(reports.matches[0].transcript, undefined);

  assert.equal(errorTextOf(await client.callTool({ name: 'no_such_tool', arguments: {} })), 'Unknown tool: no_such_tool');

  await assert.rejects(client.callTool({ name: 'list_recordings', arguments: { limit: 101 } }),
    (error) => error instanceof McpError && error.code === ErrorCode.InvalidParams);
  await assert.rejects(client.request({ method: 'resources/list' }, ListResourcesResultSchema),
    (error) => error instanceof McpError && error.code === ErrorCode.MethodNotFound);
} finally {
  await client.close();
  rmSync(archive, { recursive: true, force: true });
}
assert.equal(stderr, '', 'the helper wrote to standard error');
console.log('SDK client test passed');
