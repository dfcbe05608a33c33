#!/bin/bash
# A Slurm job array converting one folder in four shares: array task K runs zemlo-cli with
# --shard K/N, N being the number of tasks in the array. The folder must be on storage every
# node sees at the same path.
#
#   sbatch zemlo-slurm-array.sh                       # the defaults below
#   INPUT=/shared/in OUTPUT=/shared/out sbatch --array=0-15 zemlo-slurm-array.sh
#   zemlo-cli results merge "$OUTPUT"/results-*.jsonl # a summary; non-zero when a file failed
#
# The array must be one contiguous range (0-3 or 1-4, not 0-6:2). A requeued task is safe: the
# outputs keep the source's tree, so their names depend on the sources alone, and
# --skip-existing leaves what its first attempt finished.
#SBATCH --job-name=zemlo-convert
#SBATCH --array=0-3
#SBATCH --cpus-per-task=2
#SBATCH --output=zemlo-%A_%a.log
set -euo pipefail

INPUT=${INPUT:-/shared/videos}
OUTPUT=${OUTPUT:-/shared/out}
PRESET=${PRESET:-2702}

k=$(( SLURM_ARRAY_TASK_ID - ${SLURM_ARRAY_TASK_MIN:-0} ))
n=${SLURM_ARRAY_TASK_COUNT:?submit as a job array: sbatch --array=0-3 $0}

# The shell opens the results file before zemlo-cli runs, so the folder must be there first.
mkdir -p "$OUTPUT"
exec zemlo-cli convert --preset "$PRESET" --recursive --keep-tree --skip-existing --json --no-progress \
  --threads "${SLURM_CPUS_PER_TASK:-1}" --shard "$k/$n" --output-dir "$OUTPUT" "$INPUT" \
  > "$OUTPUT/results-$k.jsonl"
