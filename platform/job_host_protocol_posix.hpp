#pragma once
// What orlix_job_host and HostedWorker say to each other over descriptor 3,
// a SOCK_SEQPACKET socket pair: one byte per message, then (host to shell)
// the errno as an int where the message reports a failure.
//   host -> shell, once at start: kWorkerStarted with the worker's pid as
//   the int and its pidfd (SCM_RIGHTS), or kNotSubreaper /
//   kWorkerNotStarted with the errno.
//   host -> shell, once the worker has been reaped: kWorkerEnded with its
//   wait status as the int. It may come at any time after kWorkerStarted,
//   before or after a kTerminated.
//   shell -> host: kTerminate; the host answers kTerminated once nothing is
//   left below it. The end of the socket (our end closed, or this process
//   gone) makes the host kill everything below it and exit.
// Internal to platform/.

namespace orlix::platform::job_host_protocol {

inline constexpr int kChannelFd = 3;

inline constexpr char kWorkerStarted = 'R';
inline constexpr char kNotSubreaper = 'S';
inline constexpr char kWorkerNotStarted = 'W';
inline constexpr char kTerminate = 'T';
inline constexpr char kTerminated = 'D';
inline constexpr char kWorkerEnded = 'E';

// An exit status of the host for a start it could not report.
inline constexpr int kNoChannelExit = 125;

}  // namespace orlix::platform::job_host_protocol
