#!/bin/bash
# A Slurm job array converting one folder in four shares: array task K runs zemlo-cli with
# --shard K/N, N being the number of tasks in the array. The folder must be on storage every
# node sees at the same path.
#
#   sbatch zemlo-slurm-array.sh                       # the defaults below
#   INPUT=/shared/in OUTPUT=/shared/out sbatch --array=0-15 zemlo-slurm-array.sh
#   cat "$OUTPUT"/results-*.jsonl                     # one JSON line per file
#
# The array must be one contiguous range (0-3 or 1-4, not 0-6:2).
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

# --overwrite: a requeued task replaces what it wrote before instead of adding clip_1.mkv.
exec zemlo-cli convert --preset "$PRESET" --recursive --overwrite --json --no-progress \
  --threads "${SLURM_CPUS_PER_TASK:-1}" --shard "$k/$n" --output-dir "$OUTPUT" "$INPUT" \
  > "$OUTPUT/results-$k.jsonl"
