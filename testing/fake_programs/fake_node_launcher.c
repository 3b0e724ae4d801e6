/* node/node of a test services bundle: a small ELF program (the bundle
 * check wants one) that runs the Node.js found when the build was
 * configured, with the same arguments. Workers have no PATH, so the path is
 * compiled in. */
#include <stdio.h>
#include <unistd.h>

int main(int argc, char** argv) {
  (void)argc;
  argv[0] = (char*)ORLIX_NODE_PROGRAM;
  execv(ORLIX_NODE_PROGRAM, argv);
  perror("fake node launcher: " ORLIX_NODE_PROGRAM);
  return 127;
}
