#!/usr/bin/env bash
# The Slurm job array recipe of docs/campaign.md, on a one-node Slurm of this
# test's own: munged, slurmctld and slurmd started here with a key, a
# configuration and ports of their own, every file of theirs in a temporary
# folder. The campaign in four shards by `sbatch --wait --array=0-3`, merged
# as the guide merges it, is the single run of the same conditions. Skipped (status
# 77) without Slurm and MUNGE (Debian packages slurm-wlm and munge), or where
# their daemons cannot run or Slurm runs no job, with the daemons' log tails
# to say why. Usage:
#   slurm_e2e.sh CAMPAIGN CHECKER EXAMPLES_DIR
set -u
campaign=$1
checker=$2
examples=$3
export PATH="$PATH:/usr/sbin:/sbin"  # the daemons, for a user whose PATH lacks them
# Run inside a Slurm job, or with defaults set for sbatch, the commands would
# take that cluster's job and options for this one's.
for variable in $(compgen -e | grep -E '^(SLURM|SBATCH|SINFO|SQUEUE|SCANCEL)_'); do unset "$variable"; done
for tool in munged munge unmunge slurmctld slurmd sbatch sinfo scancel; do
  if ! command -v "$tool" >/dev/null; then
    echo "slurm_e2e: $tool not found (Debian packages slurm-wlm and munge), skipped"
    exit 77
  fi
done

work=$(mktemp -d)
# munged refuses a socket whose folders are not searchable by all.
chmod 0711 "$work"
slurm=$work/slurm
mkdir -m 0711 "$slurm" "$slurm/munge"
mkdir "$slurm/state" "$slurm/spool" "$slurm/log"
log=$slurm/log
daemons=()  # the pids of the daemons started, in the order they are stopped
stop() {
  local pid i
  for pid in "$@"; do
    kill -TERM "$pid" 2>/dev/null
    for ((i = 0; i < 50; i++)); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
}
cleanup() {
  if [ ${#daemons[@]} -gt 0 ]; then
    timeout 10 scancel --quiet --user="$(id -un)" 2>/dev/null
    stop "${daemons[@]}"
  fi
  rm -rf "$work"
}
trap cleanup EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }
# skip WHY: the daemons cannot do here what the test needs of them.
skip() {
  echo "slurm_e2e: $*, skipped"
  local daemon f
  # A daemon's log, or what it printed where it ended before opening the log.
  for daemon in munged slurmctld slurmd; do
    f=$log/$daemon.log
    [ -s "$f" ] || f=$log/$daemon.out
    [ -s "$f" ] && { echo "--- last lines of ${f##*/}:"; tail -n 15 "$f"; }
  done
  exit 77
}

# --- MUNGE, with a key and a socket of its own
user=$(id -un)
dd if=/dev/urandom of="$slurm/munge.key" bs=1024 count=1 status=none
chmod 0400 "$slurm/munge.key"
socket=$slurm/munge/socket
munged -F -S "$socket" --key-file="$slurm/munge.key" --log-file="$log/munged.log" \
  --pid-file="$slurm/munged.pid" --seed-file="$slurm/munged.seed" >"$log/munged.out" 2>&1 &
daemons=($!)
for ((i = 0; ; i++)); do
  munge -S "$socket" -n 2>/dev/null | unmunge -S "$socket" >/dev/null 2>&1 && break
  kill -0 "${daemons[0]}" 2>/dev/null || skip "munged could not be started as $user"
  [ "$i" -lt 100 ] || skip "munged gave no credential in 10 s"
  sleep 0.1
done

# --- Slurm: one node of this machine's CPUs, on ports no one listens on
free_port() {
  local port i
  for ((i = 0; i < 100; i++)); do
    port=$((20000 + RANDOM % 30000))
    [ "$port" = "${1:-}" ] && continue
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || { echo "$port"; return; }
  done
  echo "$((20000 + RANDOM % 30000))"
}
ctld_port=$(free_port)
slurmd_port=$(free_port "$ctld_port")
: >"$slurm/plugstack.conf"  # none of this machine's SPANK plugins
export SLURM_CONF=$slurm/slurm.conf
cat >"$SLURM_CONF" <<CONF
ClusterName=jbmcheck-test
SlurmctldHost=localhost
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=$user
SlurmdUser=$user
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$socket
StateSaveLocation=$slurm/state
SlurmdSpoolDir=$slurm/spool
SlurmctldPidFile=$slurm/slurmctld.pid
SlurmdPidFile=$slurm/slurmd.pid
SlurmctldLogFile=$log/slurmctld.log
SlurmdLogFile=$log/slurmd.log
PlugStackConfig=$slurm/plugstack.conf
MailProg=/bin/true
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerType=sched/builtin
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
ReturnToService=2
SlurmdParameters=config_overrides
NodeName=jbmnode NodeAddr=127.0.0.1 CPUs=$(nproc) State=UNKNOWN
PartitionName=jbm Nodes=jbmnode Default=YES MaxTime=INFINITE State=UP
CONF
slurmctld -D -f "$SLURM_CONF" >"$log/slurmctld.out" 2>&1 &
daemons=($! "${daemons[@]}")
slurmd -D -f "$SLURM_CONF" -N jbmnode >"$log/slurmd.out" 2>&1 &
daemons=($! "${daemons[@]}")
for ((i = 0; ; i++)); do
  state=$(sinfo -h -n jbmnode -o %t 2>/dev/null)
  [ "$state" = idle ] && break
  kill -0 "${daemons[1]}" 2>/dev/null || skip "slurmctld could not be started as $user"
  kill -0 "${daemons[0]}" 2>/dev/null || skip "slurmd could not be started as $user"
  [ "$i" -lt 60 ] || skip "the node was not idle in 30 s (state: ${state:-none})"
  sleep 0.5
done
# Whether this Slurm runs a job at all, apart from the campaign's.
probe=$(cd "$slurm" && timeout 30 sbatch --wait --quiet -o probe.out --wrap 'echo ran' 2>&1)
grep -qx ran "$slurm/probe.out" 2>/dev/null ||
  skip "Slurm ran no job as $user: ${probe:-no output}$(cat "$slurm/probe.out" 2>/dev/null)"

# --- the single run, then the recipe of docs/campaign.md: its script, N = 4
# shellcheck source=recipe_common.sh
. "$(dirname "$0")/recipe_common.sh"
recipe_setup
cat >"$run/campaign.sh" <<'SCRIPT'
#!/bin/sh
jbmcheck-campaign --strict --shard "$SLURM_ARRAY_TASK_ID/4" -o "shard$SLURM_ARRAY_TASK_ID" conditions.csv
SCRIPT
(cd "$run" && timeout 45 sbatch --wait --array=0-3 campaign.sh >"$work/sbatch.out" 2>&1)
status=$?
# The highest status of the array's tasks: the shard with the note's.
[ "$status" = "$whole_status" ] ||
  fail "sbatch: status $status, expected $whole_status: $(cat "$work/sbatch.out" "$run"/slurm-*.out 2>&1)"
for k in 0 1 2 3; do
  [ -s "$run/shard$k/results.json" ] || fail "shard $k: no report: $(cat "$run"/slurm-*_$k.out 2>&1)"
done
(cd "$run" && jbmcheck-campaign --strict --merge -o report shard* >/dev/null 2>"$work/merge.err")
status=$?
recipe_compare report "$status"
[ "$failed" = 0 ] || cat "$work/merge.err"

# Every results.xml and comparison.xml left, as a CI that validates them
# takes them.
. "$(dirname "$0")/junit_files.sh"
check_junit_files "$work" || failed=1
[ "$failed" = 0 ] && echo "slurm end to end: all checks passed"
exit $failed
