.PHONY: all bootstrap build test run bench stress clean

all: build

bootstrap:
	@scripts/bootstrap

build: bootstrap
	@scripts/build

test: build
	@scripts/test

run: build
	@scripts/run

bench: build
	@scripts/bench

stress: build
	@scripts/stress

clean:
	rm -rf build
