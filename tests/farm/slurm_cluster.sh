# A one-node Slurm cluster of our own, for the farm tests: munged, slurmctld and slurmd started
# directly (no systemd), with a generated configuration, state, sockets and logs in one folder,
# and stopped again, every daemon and every job, whatever happened. Sourced by a test:
#
#     cluster_start "$folder" 4     # four CPUs; exports SLURM_CONF for sbatch, squeue, ...
#     ...
#     cluster_stop                  # also run by the test's EXIT trap
#
# When a daemon does not come up, cluster_start prints the logs and fails.

cluster_dir=""

cluster_fail() {
  echo "slurm cluster: $*" >&2
  local log
  for log in "$cluster_dir"/log/*.log; do
    [[ -f $log ]] || continue
    echo "---- $log" >&2
    tail -n 40 "$log" >&2
  done
  return 1
}

# A TCP port nobody on this machine listens on, in the range Slurm tests like to use.
cluster_free_port() {
  local port
  for _ in $(seq 50); do
    port=$((20000 + RANDOM % 30000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "$port"
      return 0
    fi
  done
  return 1
}

# Waits until the command succeeds, for up to $1 seconds.
cluster_wait_for() {
  local seconds=$1
  shift
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.2
  done
}

cluster_node_idle() { [[ $(sinfo -h -n farm1 -o %T 2>/dev/null) == idle ]]; }

cluster_start() {
  cluster_dir=$1
  local cpus=$2
  mkdir -p "$cluster_dir"/{log,state,spool}
  chmod 755 "$cluster_dir"  # munged wants its socket's folder open to all, writable by none but us
  for tool in munged slurmctld slurmd sbatch squeue sinfo scontrol scancel; do
    command -v "$tool" >/dev/null || cluster_fail "$tool is not installed (scripts/deps.sh installs slurm-wlm and munge)" || return 1
  done

  head -c 1024 /dev/urandom >"$cluster_dir/munge.key"
  chmod 600 "$cluster_dir/munge.key"
  munged --key-file="$cluster_dir/munge.key" --socket="$cluster_dir/munge.socket" \
    --pid-file="$cluster_dir/munged.pid" --log-file="$cluster_dir/log/munged.log" \
    --seed-file="$cluster_dir/munged.seed" >>"$cluster_dir/log/munged.log" 2>&1 ||
    cluster_fail "munged did not start" || return 1

  local controller_port node_port
  controller_port=$(cluster_free_port) && node_port=$(cluster_free_port) ||
    cluster_fail "no free port" || return 1
  cat >"$cluster_dir/slurm.conf" <<EOF
ClusterName=halvex-test
SlurmctldHost=localhost(127.0.0.1)
SlurmUser=$(id -un)
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$cluster_dir/munge.socket
SlurmctldPort=$controller_port
SlurmdPort=$node_port
StateSaveLocation=$cluster_dir/state
SlurmdSpoolDir=$cluster_dir/spool
SlurmctldPidFile=$cluster_dir/slurmctld.pid
SlurmdPidFile=$cluster_dir/slurmd.pid
SlurmctldLogFile=$cluster_dir/log/slurmctld.log
SlurmdLogFile=$cluster_dir/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/affinity
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
ReturnToService=2
KillWait=5
NodeName=farm1 NodeHostname=localhost NodeAddr=127.0.0.1 CPUs=$cpus State=UNKNOWN
PartitionName=main Nodes=farm1 Default=YES MaxTime=INFINITE State=UP
EOF
  # slurmd sets up a cgroup plugin whatever the other plugins use, and fails where no cgroup
  # file system is mounted (a container, a chroot). Ours use none, so a tmpfs stands in for
  # the cgroup v1 tree: the plugin starts and nothing is ever made there.
  printf "CgroupPlugin=cgroup/v1\nCgroupMountpoint=/dev/shm\n" >"$cluster_dir/cgroup.conf"
  export SLURM_CONF=$cluster_dir/slurm.conf
  slurmctld -i >>"$cluster_dir/log/slurmctld.log" 2>&1 || cluster_fail "slurmctld did not start" || return 1
  slurmd -N farm1 >>"$cluster_dir/log/slurmd.log" 2>&1 || cluster_fail "slurmd did not start" || return 1
  cluster_wait_for 60 cluster_node_idle ||
    cluster_fail "the node did not come up: $(sinfo -h -o '%T %E' 2>&1)" || return 1
}

# Waits for the job to leave the queue, for up to $2 seconds.
cluster_wait_job() {
  local job=$1 seconds=$2
  cluster_wait_for "$seconds" cluster_job_gone "$job" ||
    cluster_fail "job $job still in the queue after ${seconds}s: $(squeue -h -j "$job" 2>&1)"
}
cluster_job_gone() { [[ -z $(squeue -h -j "$1" -o %i 2>/dev/null) ]]; }

cluster_stop_daemon() {
  local pid_file=$1
  [[ -f $pid_file ]] || return 0
  local pid
  pid=$(<"$pid_file")
  kill "$pid" 2>/dev/null || return 0
  for _ in $(seq 100); do
    cluster_running "$pid" || return 0
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
}

# Alive and not a zombie: where nobody reaps a daemon's exit, it lingers as one.
cluster_running() {
  local state
  state=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) || return 1
  [[ -n $state && $state != Z ]]
}

cluster_stop() {
  [[ -n $cluster_dir && -f $cluster_dir/slurm.conf ]] || return 0
  # Jobs first, while slurmd is there to end their processes.
  local jobs
  jobs=$(squeue -h -o %A 2>/dev/null | sort -u)
  if [[ -n $jobs ]]; then
    scancel $jobs 2>/dev/null || true
    cluster_wait_for 30 eval '[[ -z $(squeue -h -o %A 2>/dev/null) ]]' || true
  fi
  cluster_stop_daemon "$cluster_dir/slurmd.pid"
  cluster_stop_daemon "$cluster_dir/slurmctld.pid"
  cluster_stop_daemon "$cluster_dir/munged.pid"
}
