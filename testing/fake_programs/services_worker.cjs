// A stand-in for the services bundle's worker, run by Node.js as
// worker/desktop-worker.cjs of a test bundle (testing/services_bundle.hpp).
//
// It reads control frames on standard input, one per line, and does what a
// scenario says for each "op": the scenario is "worker/scenario.json" in the
// bundle, or the file named by ORLIX_TEST_SCENARIO when the environment has
// it. Whatever it receives and its environment are appended, one JSON line
// each, to the scenario's "record" file outside the bundle:
//   {"event":"start","pid":..,"env":{..},"argv":[..]}
//   {"event":"frame","line":"<the line as received>"}
//   {"event":"detached","pid":..}      a setsid grandchild it started
//   {"event":"flood","written":n}      after each flood line was written
//
// Scenario: {"record": path, "modelServer": "http://127.0.0.1:port",
//            "onStart": [actions], "ops": {"<op>": [actions], ...},
//            "exitOnEndOfInput": true, "pauseInput": false}
// Actions, in order:
//   {"reply": {members}}     the reply line: protocolVersion 1, the frame's
//                            id, "ok" true, then these members (they may
//                            override id and ok)
//   {"write": "text"}        these characters as they stand (UTF-8)
//   {"writeBase64": "..."}   these bytes as they stand
//   {"hang": true}           never answer this frame
//   {"exit": code}           end now
//   {"closeStdin": true}     stop reading standard input
//   {"detach": true}         start a grandchild that calls setsid and lives on
//   {"detach": "holdingOutput"}   the same, with this worker's standard
//                            output as its own, so the output stays open
//                            after the worker has ended
//   {"flood": {"count": n, "bytes": m}}   n frames of about m bytes
//   {"floodStderr": n}       n bytes on standard error
//   {"delayMs": n}
//   {"askModelServer": true} POST the frame's "request" to modelServer and
//                            reply with the server's JSON as "result"
//   {"notify": "name"}       GET modelServer/notify/<name> and wait for the
//                            answer (tests wait on the server, not on time)
// Without a script for an op: bootstrap and status report "ready" with the
// bundle's own manifest pins, refresh-session and ollama answer ok, and stop
// answers drained and exits once its reply is written.

'use strict';

const fs = require('fs');
const path = require('path');
const childProcess = require('child_process');
const http = require('http');

const root = process.env.ORLIX_DESKTOP_RUNTIME_ROOT || path.dirname(__dirname);
const scenarioPath = process.env.ORLIX_TEST_SCENARIO || path.join(__dirname, 'scenario.json');
const scenario = JSON.parse(fs.readFileSync(scenarioPath, 'utf8'));

function record(entry) {
  if (scenario.record) fs.appendFileSync(scenario.record, JSON.stringify(entry) + '\n');
}

function readiness() {
  const manifest = JSON.parse(fs.readFileSync(path.join(root, 'manifest.json'), 'utf8'));
  return {
    state: 'ready',
    manifest: {
      protocolVersion: 1,
      buildId: manifest.buildId,
      schemaVersion: manifest.schemaVersion,
      engineVersion: manifest.engineVersion,
      capabilities: ['kernel', 'pdf', 'assistant'],
    },
    services: {kernel: {ready: true}, pdf: {ready: true}, assistant: {ready: true}},
  };
}

function defaultScript(op) {
  switch (op) {
    case 'bootstrap':
    case 'status': return [{reply: {status: readiness()}}];
    case 'stop': return [{reply: {drained: true}}, {exit: 0}];
    default: return [{reply: {}}];
  }
}

const pause = new Int32Array(new SharedArrayBuffer(4));

// Every byte out before it returns: a full pipe holds the worker here, as
// a real worker is held. (Standard output may have been made non-blocking
// by whoever shares it, so a full pipe is waited out here.)
function writeAll(fd, data) {
  let bytes = Buffer.isBuffer(data) ? data : Buffer.from(data, 'utf8');
  while (bytes.length > 0) {
    try {
      bytes = bytes.subarray(fs.writeSync(fd, bytes));
    } catch (error) {
      if (error.code !== 'EAGAIN') throw error;
      Atomics.wait(pause, 0, 0, 1);
    }
  }
}

function write(text, done) {
  writeAll(1, text);
  done();
}

function reply(frame, members, done) {
  const out = Object.assign({protocolVersion: 1, id: frame.id, ok: true}, members);
  write(JSON.stringify(out) + '\n', done);
}

let reading = true;

function detach(holdingOutput) {
  const stdio = holdingOutput ? ['ignore', 'inherit', 'ignore'] : 'ignore';
  const child = childProcess.spawn(process.execPath, ['-e', 'setInterval(() => {}, 1 << 30)'],
                                   {detached: true, stdio});
  record({event: 'detached', pid: child.pid});
  child.unref();
}

function askModelServer(frame, done) {
  const body = JSON.stringify(frame.request);
  const url = new URL(scenario.modelServer);
  const request = http.request({
    host: url.hostname, port: url.port, path: url.pathname, method: 'POST',
    headers: {'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body)},
  }, (response) => {
    let text = '';
    response.setEncoding('utf8');
    response.on('data', (chunk) => { text += chunk; });
    response.on('end', () => done({result: JSON.parse(text)}));
  });
  request.on('error', (error) => done({result: {error: 'model server: ' + error.message}}));
  request.end(body);
}

function notify(name, done) {
  const url = new URL(scenario.modelServer);
  http.get({host: url.hostname, port: url.port, path: '/notify/' + name}, (response) => {
    response.resume();
    response.on('end', done);
  }).on('error', done);
}

// Runs the actions one after another; a delay or the model server's answer
// lets the next one go later.
function run(actions, frame, index) {
  if (index >= actions.length) return;
  const action = actions[index];
  const next = () => run(actions, frame, index + 1);
  if (action.reply !== undefined) {
    return reply(frame, action.reply, next);
  }
  if (action.write !== undefined) return write(action.write, next);
  if (action.writeBase64 !== undefined) return write(Buffer.from(action.writeBase64, 'base64'), next);
  if (action.hang) return;
  if (action.exit !== undefined) return process.exit(action.exit);
  if (action.closeStdin) {
    reading = false;
    process.stdin.destroy();
    fs.closeSync(0);
    return next();
  }
  if (action.detach) {
    detach(action.detach === 'holdingOutput');
    return next();
  }
  if (action.flood) {
    const pad = 'x'.repeat(Math.max(0, action.flood.bytes - 60));
    for (let i = 0; i < action.flood.count; ++i) {
      writeAll(1, JSON.stringify({protocolVersion: 1, id: 'flood', seq: i, pad}) + '\n');
      record({event: 'flood', written: i + 1});
    }
    return next();
  }
  if (action.floodStderr !== undefined) {
    writeAll(2, 'e'.repeat(action.floodStderr));
    return next();
  }
  if (action.delayMs !== undefined) return setTimeout(next, action.delayMs);
  if (action.askModelServer) return askModelServer(frame, (members) => reply(frame, members, next));
  if (action.notify !== undefined) return notify(action.notify, next);
  next();
}

// Lives until it is told to end, ends its input, or is killed, like a real
// worker; never because it has nothing to do.
setInterval(() => {}, 1 << 30);

record({event: 'start', pid: process.pid, env: process.env, argv: process.argv});
run(scenario.onStart || [], {id: null}, 0);

let pending = Buffer.alloc(0);
// "pauseInput": reads nothing, so whatever is written to it stays in the pipe.
if (!scenario.pauseInput) process.stdin.on('data', (chunk) => {
  if (!reading) return;
  pending = Buffer.concat([pending, chunk]);
  for (let end = pending.indexOf(10); end >= 0; end = pending.indexOf(10)) {
    const line = pending.subarray(0, end).toString('utf8');
    pending = pending.subarray(end + 1);
    record({event: 'frame', line});
    let frame;
    try {
      frame = JSON.parse(line);
    } catch (error) {
      continue;
    }
    const script = (scenario.ops && scenario.ops[frame.op]) || defaultScript(frame.op);
    run(script, frame, 0);
  }
});
process.stdin.on('end', () => {
  if (scenario.exitOnEndOfInput !== false) process.exit(0);
});
