# Sourced by the make_*fixtures.sh scripts of this directory: the lines a CI
# runner puts around a job's script, written as each runner prints them (no
# runner runs on this machine). Each function is NAME OUT CODE (CMD BODY)...:
# a job running each CMD, whose output is the file BODY, ending with exit code
# CODE (0 succeeds).

# gitlab_job OUT CODE (CMD BODY)...: a GitLab job running each CMD with output BODY; CODE 0 succeeds.
gitlab_job() {
  o=$1 code=$2; shift 2
  {
    echo "Running with gitlab-runner 16.9.1 (782c6ecb)"
    echo "  on docker-autoscaler-7 x7GhQ2sL, system ID: s_4c1a9e0b7d22"
    printf 'section_start:1710148442:prepare_executor\r\033[0K\033[0K\033[36;1mPreparing the "docker" executor\033[0;m\033[0;m\n'
    echo "Using Docker executor with image debian:bookworm ..."
    printf 'section_end:1710148451:prepare_executor\r\033[0K\n'
    printf 'section_start:1710148452:get_sources\r\033[0K\033[0K\033[36;1mGetting source from Git repository\033[0;m\033[0;m\n'
    echo "Checking out 3e7a9c21 as detached HEAD (ref is main)..."
    printf 'section_end:1710148454:get_sources\r\033[0K\n'
    printf 'section_start:1710148459:step_script\r\033[0K\033[0K\033[36;1mExecuting "step_script" stage of the job script\033[0;m\033[0;m\n'
    while [ $# -gt 0 ]; do
      printf '\033[32;1m$ %s\033[0;m\n' "$1"
      cat "$2"
      shift 2
    done
    printf 'section_end:1710148471:step_script\r\033[0K\n'
    printf 'section_start:1710148473:cleanup_file_variables\r\033[0K\033[0K\033[36;1mCleaning up project directory and file based variables\033[0;m\033[0;m\n'
    printf 'section_end:1710148474:cleanup_file_variables\r\033[0K\n'
    if [ "$code" = 0 ]; then printf '\033[32;1mJob succeeded\033[0;m\n'; else printf '\033[31;1mERROR: Job failed: exit code %s\n\033[0;m\n' "$code"; fi
  } > "$o"
}
# github_job OUT CODE (CMD BODY)...: a downloaded GitHub Actions log; the last step fails with CODE unless 0.
github_job() {
  o=$1 code=$2; shift 2
  {
    echo "Current runner version: '2.314.1'"
    echo "##[group]Runner Image"
    echo "Image: ubuntu-22.04"
    echo "##[endgroup]"
    echo "##[group]Run actions/checkout@v4"
    echo "with:"
    echo "  repository: acme/shop"
    echo "##[endgroup]"
    echo "Syncing repository: acme/shop"
    while [ $# -gt 0 ]; do
      echo "##[group]Run $1"
      echo "$1"
      echo "shell: /usr/bin/bash -e {0}"
      echo "##[endgroup]"
      cat "$2"
      shift 2
    done
    [ "$code" = 0 ] || echo "##[error]Process completed with exit code $code."
    echo "Post job cleanup."
    echo "Cleaning up orphan processes"
  } | awk '{ printf "2024-03-11T09:%02d:%02d.%07dZ %s\n", int(NR / 3600) % 60, int(NR / 60) % 60, NR, $0 }' > "$o"
}
# jenkins_job OUT CODE (CMD BODY)...: a Jenkins console log, one stage per command.
jenkins_job() {
  o=$1 code=$2; shift 2
  {
    echo "Started by user Dana Builder"
    echo "[Pipeline] Start of Pipeline"
    echo "[Pipeline] node"
    echo "Running on agent-linux-04 in /var/lib/jenkins/workspace/shop_main"
    echo "[Pipeline] {"
    while [ $# -gt 0 ]; do
      echo "[Pipeline] stage"
      echo "[Pipeline] { (${1%% *})"
      echo "[Pipeline] sh"
      echo "+ $1"
      cat "$2"
      echo "[Pipeline] }"
      echo "[Pipeline] // stage"
      shift 2
    done
    echo "[Pipeline] }"
    echo "[Pipeline] // node"
    echo "[Pipeline] End of Pipeline"
    if [ "$code" = 0 ]; then echo "Finished: SUCCESS"; else
      echo "ERROR: script returned exit code $code"
      echo "Finished: FAILURE"
    fi
  } > "$o"
}

# gitlab_job_no_header: the same job copied from its first section on, without
# the runner's two header lines.
gitlab_job_no_header() {
  o=$1; gitlab_job "$@"
  sed -i '1,2d' "$o"
}
# gitlab_job_plain: a job as the web page shows it, copied: no section markers,
# no colour codes.
gitlab_job_plain() {
  o=$1 code=$2; shift 2
  {
    echo "Running with gitlab-runner 16.9.1 (782c6ecb)"
    echo "  on docker-autoscaler-7 x7GhQ2sL, system ID: s_4c1a9e0b7d22"
    echo 'Preparing the "docker" executor'
    echo "Using Docker executor with image debian:bookworm ..."
    echo "Getting source from Git repository"
    echo "Checking out 3e7a9c21 as detached HEAD (ref is main)..."
    echo 'Executing "step_script" stage of the job script'
    while [ $# -gt 0 ]; do
      echo "\$ $1"
      cat "$2"
      shift 2
    done
    echo "Cleaning up project directory and file based variables"
    if [ "$code" = 0 ]; then echo "Job succeeded"; else echo "ERROR: Job failed: exit code $code"; fi
  } > "$o"
}
# github_job_plain: a GitHub Actions job as its web page shows it, copied:
# no timestamps, each step opened by its "Run" line; a step's tool may print
# workflow commands ("::error file=...::"), which the page shows as written.
github_job_plain() {
  o=$1 code=$2; shift 2
  {
    echo "Current runner version: '2.314.1'"
    echo "Run actions/checkout@v4"
    echo "Syncing repository: acme/shop"
    while [ $# -gt 0 ]; do
      echo "Run $1"
      echo "  $1"
      echo "  shell: /usr/bin/bash -e {0}"
      cat "$2"
      shift 2
    done
    [ "$code" = 0 ] || echo "Error: Process completed with exit code $code."
    echo "Post job cleanup."
    echo "Cleaning up orphan processes"
  } > "$o"
}
# azure_job: an Azure Pipelines job log as downloaded, one Bash task per command.
azure_job() {
  o=$1 code=$2; shift 2
  {
    echo "##[section]Starting: Job"
    echo "Agent name: 'Azure Pipelines 3'"
    echo "Agent machine name: 'fv-az512-204'"
    echo "##[section]Starting: Checkout acme/shop@main to s"
    echo "Syncing repository: acme/shop (GitHub)"
    echo "##[section]Finishing: Checkout acme/shop@main to s"
    while [ $# -gt 0 ]; do
      echo "##[section]Starting: $1"
      echo "=============================================================================="
      echo "Task         : Bash"
      echo "Description  : Run a Bash script on macOS, Linux, or Windows"
      echo "=============================================================================="
      echo "Generating script."
      echo "Script contents:"
      echo "$1"
      echo "========================== Starting Command Output ==========================="
      echo "/usr/bin/bash --noprofile --norc /home/vsts/work/_temp/6d3c0f6e.sh"
      cat "$2"
      [ $# -gt 2 ] || [ "$code" = 0 ] || echo "##[error]Bash exited with code '$code'."
      echo "##[section]Finishing: $1"
      shift 2
    done
    echo "##[section]Finishing: Job"
  } | awk '{ printf "2024-03-11T09:%02d:%02d.%07dZ %s\n", int(NR / 3600) % 60, int(NR / 60) % 60, NR, $0 }' > "$o"
}
# travis_job: a Travis CI job log as its raw log shows it.
travis_job() {
  o=$1 code=$2; shift 2
  {
    printf 'travis_fold:start:worker_info\r\033[0K\033[33;1mWorker information\033[0m\n'
    echo "hostname: 5b7e3c1a-travis-worker"
    printf 'travis_fold:end:worker_info\r\033[0K\n'
    printf 'travis_fold:start:git.checkout\r\033[0Ktravis_time:start:0a1b2c3d\r\033[0K$ git clone --depth=50 https://github.com/acme/shop.git acme/shop\n'
    printf 'travis_time:end:0a1b2c3d:start=1710148442,finish=1710148444,duration=2000000000,event=checkout\r\033[0Ktravis_fold:end:git.checkout\r\033[0K\n'
    n=0
    while [ $# -gt 0 ]; do
      n=$((n + 1))
      printf 'travis_time:start:5e6f70%02d\r\033[0K$ %s\n' "$n" "$1"
      cat "$2"
      c=0; [ $# -gt 2 ] || c=$code
      printf 'travis_time:end:5e6f70%02d:start=1710148450,finish=1710148470,duration=20000000000,event=script\r\033[0K' "$n"
      if [ "$c" = 0 ]; then printf '\033[32;1mThe command "%s" exited with 0.\033[0m\n' "$1"
      else printf '\033[31;1mThe command "%s" exited with %s.\033[0m\n' "$1" "$c"; fi
      shift 2
    done
    echo
    echo
    if [ "$code" = 0 ]; then echo "Done. Your build exited with 0."; else echo "Done. Your build exited with 1."; fi
  } > "$o"
}
# buildkite_job: a Buildkite job log: "~~~" groups the agent's own steps,
# "+++" opens the command's, and a failure ends with the agent's error line.
buildkite_job() {
  o=$1 code=$2; shift 2
  {
    echo "~~~ Running global environment hook"
    echo "\$ /etc/buildkite-agent/hooks/environment"
    echo "~~~ Preparing working directory"
    echo "\$ cd /var/lib/buildkite-agent/builds/agent-1/acme/shop"
    echo "# Host \"github.com\" already in list of known hosts"
    while [ $# -gt 0 ]; do
      echo "+++ :hammer: $1"
      echo "\$ $1"
      cat "$2"
      shift 2
    done
    if [ "$code" != 0 ]; then
      echo "🚨 Error: The command exited with status $code"
      echo "^^^ +++"
    fi
    echo "~~~ Running plugin artifacts post-command hook"
  } > "$o"
}
# circleci_job: a CircleCI job's steps as the job page shows them, copied.
circleci_job() {
  o=$1 code=$2; shift 2
  {
    echo "Spin up environment"
    echo "Build-agent version 1.0.211516-b6d5a6a3 (2024-03-11T09:00:00+0000)"
    echo "Creating a dedicated VM with ubuntu-2204:2024.01.1 image"
    echo "Checkout code"
    echo "Cloning git repository"
    while [ $# -gt 0 ]; do
      echo "$1"
      echo "#!/bin/bash -eo pipefail"
      echo "$1"
      cat "$2"
      if [ $# -le 2 ] && [ "$code" != 0 ]; then
        echo ""
        echo "Exited with code exit status $code"
        echo "CircleCI received exit code $code"
      fi
      shift 2
    done
  } > "$o"
}
